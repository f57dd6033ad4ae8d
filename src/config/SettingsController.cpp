/*
 * Holds one shared map of factory setting values behind a mutex and writes that map back into a
 * preference store when the operator asks to revert.
 */
#include "SettingsController.h"

#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <mutex>

SettingsController &SettingsController::shared()
{
    static SettingsController controller;
    return controller;
}

void SettingsController::setInitialValues(const QVariantMap &values)
{
    std::lock_guard locker(fMutex);
    fInitialValues = values;
}

QVariantMap SettingsController::initialValues() const
{
    std::lock_guard locker(fMutex);
    return fInitialValues;
}

void SettingsController::revertToInitialValues(PreferenceStore &store) const
{
    // Takes a copy under the lock, so setValues runs without holding fMutex.
    const QVariantMap values = initialValues();
    Log::inside("SettingsController", "revertToInitialValues",
                QStringLiteral("%1 keys").arg(values.size()));
    store.setValues(values);
}
