#pragma once

#include "config/CustomTextFieldFormatter.h"

#include <QValidator>

// Puts a CustomTextFieldFormatter on a line edit: every edit passes the
// formatter's rule (typed lower case becomes upper case, an edit beyond the
// maximum length is refused).
class FormatterValidator : public QValidator
{
    Q_OBJECT
public:
    explicit FormatterValidator(QObject *parent = nullptr) : QValidator(parent) {}

    CustomTextFieldFormatter &formatter() { return fFormatter; }

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    CustomTextFieldFormatter fFormatter;
};
