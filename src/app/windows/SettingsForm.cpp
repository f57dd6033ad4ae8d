/*
 * Two builders that create a control named by its key, bind it to the store and add it as a form
 * row.
 */
#include "SettingsForm.h"

#include "app/windows/PreferenceBinding.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>

QCheckBox *SettingsForm::addSwitch(QFormLayout *form, PreferenceStore &store, const QString &key, const QString &text)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(key);
    PreferenceBinding::bind(box, store, key);
    form->addRow(box);
    return box;
}

QDoubleSpinBox *SettingsForm::addNumber(QFormLayout *form, PreferenceStore &store, const QString &key,
                                        const QString &label, const QString &suffix, double minimum, double maximum,
                                        int decimals)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(key);
    // Decimals are set before the range, and the binding comes last, so the range and the stored
    // value are rounded to the final precision.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setSuffix(suffix);
    PreferenceBinding::bind(box, store, key);
    form->addRow(label, box);
    return box;
}
