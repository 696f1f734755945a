#pragma once
// What a page's input check asks of a field: can its text be stored? Edits and rows
// that know their field's wire range implement it; DevSetWidget::checkInput walks the
// page's children in creation order and stops at the first refusal.

#include <QString>

class QWidget;

class FieldCheck {
public:
    virtual ~FieldCheck() = default;
    // True when the field can be stored. Otherwise err names the field and why, and
    // focus is the widget the operator has to correct.
    virtual bool checkField(QString& err, QWidget*& focus) const = 0;
};
