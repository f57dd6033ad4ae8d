#include "SettingsController.h"

#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QMutexLocker>

SettingsController &SettingsController::shared()
{
    static SettingsController controller;
    return controller;
}

void SettingsController::setInitialValues(const QVariantMap &values)
{
    QMutexLocker locker(&fMutex);
    fInitialValues = values;
}

QVariantMap SettingsController::initialValues() const
{
    QMutexLocker locker(&fMutex);
    return fInitialValues;
}

void SettingsController::revertToInitialValues(PreferenceStore &store) const
{
    const QVariantMap values = initialValues();
    Log::inside("SettingsController", "revertToInitialValues",
                QStringLiteral("%1 keys").arg(values.size()));
    store.setValues(values);
}
