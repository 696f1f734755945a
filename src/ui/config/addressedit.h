#pragma once
// An IPv4 address or a MAC address typed on a page, read strictly: four decimal
// octets, or six hexadecimal pairs separated by ':' or '-'. The text a record gave
// (setAddress) passes untouched, whatever it holds, so a stored value comes back as it
// was; anything the operator typed must parse, and is stored in its normalised form.

#include <QLineEdit>
#include <QString>

#include <cstdint>

#include "ui/config/fieldcheck.h"

class AddressEdit : public QLineEdit, public FieldCheck {
    Q_OBJECT
public:
    enum Kind { IPv4, Mac };

    AddressEdit(const QString& field, Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString fieldName() const { return m_field; }
    // Shows a record's text and remembers it as untouched.
    void setAddress(const QString& text);
    bool untouched() const { return m_shown && text() == m_shownText; }

    // The typed address (false when the text does not parse).
    bool ipv4(uint32_t& hostOrder) const;
    bool mac(uint8_t out[6]) const;
    // The normalised text of a parsing address, empty otherwise.
    QString normalized() const;
    QString invalidMessage() const;

    bool checkField(QString& err, QWidget*& focus) const override;
    // Never narrower than a whole address in its normalised form.
    QSize minimumSizeHint() const override;

private:
    QString m_field;
    Kind m_kind;
    QString m_shownText;
    bool m_shown = false;
};
