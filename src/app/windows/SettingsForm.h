#pragma once

#include <QString>

class PreferenceStore;
class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QWidget;

// Small builders shared by the settings tabs: a bound switch, a bound number.
class SettingsForm
{
public:
    SettingsForm() = delete;

    static QCheckBox *addSwitch(QFormLayout *form, PreferenceStore &store, const QString &key, const QString &text);
    static QDoubleSpinBox *addNumber(QFormLayout *form, PreferenceStore &store, const QString &key,
                                     const QString &label, const QString &suffix, double minimum, double maximum,
                                     int decimals = 0);
};
