#pragma once

#include <QVariantMap>

#include <mutex>

class PreferenceStore;

// The settings window's controller over the preference store. It remembers the
// factory values of the settings it shows, so that the operator can put them
// all back at once. The store applies every change immediately, so there is
// nothing to buffer here.
class SettingsController
{
public:
    static SettingsController &shared();

    void setInitialValues(const QVariantMap &values);
    QVariantMap initialValues() const;

    // Writes every initial value back as the user's own value; keys without an
    // initial value are left as they are.
    void revertToInitialValues(PreferenceStore &store) const;

private:
    mutable std::mutex fMutex;
    QVariantMap fInitialValues;
};
