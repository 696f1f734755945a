#pragma once
// Takes a record out of a QVariant: a layer page gets a void* to the project's layer
// record, a step page its record by value under the registered type name. Anything
// else (an empty variant, another type, a pointer to another kind of record) gives a
// default record, never a misread one.

#include <QVariant>
#include <type_traits>

#include "records/dataset.h"
#include "records/devset.h"
#include "ui/main/registertype.h"

template <class T>
T recordFromVariant(const QVariant& var)
{
    if (var.userType() == QMetaType::VoidStar) {
        void* p = var.value<void*>();
        if (!p)
            return T();
        if constexpr (std::is_base_of<tDataSet, T>::value) {
            // Layer records travel as their tDataSet base; the cast checks the kind.
            const T* rec = dynamic_cast<const T*>(static_cast<const tDataSet*>(p));
            return rec ? *rec : T();
        } else {
            return T();  // only layer records travel by pointer
        }
    }
    if (var.userType() == qMetaTypeId<T>())
        return var.value<T>();
    return T();
}

// The variant that hands a layer record to a page: its tDataSet base as void*.
inline QVariant layerVariant(const tDataSet* record)
{
    return QVariant::fromValue(static_cast<void*>(const_cast<tDataSet*>(record)));
}

// A layer record as a device of `users` users sends it: the record's own rules for
// many users (a value stepped per user) applied to a copy.
template <class T>
T recordAsSent(const QVariant& var, int users)
{
    T sent = recordFromVariant<T>(var);
    tDevSet dev;
    dev.user_count = users;
    sent.computeCalculateFields(&dev, &sent);
    return sent;
}
