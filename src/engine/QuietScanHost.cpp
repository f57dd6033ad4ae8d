/*
 * Answers the user name, password and event name given at construction. Every status-text,
 * file-name, folder-watch, retrigger-timer and open-file request is ignored.
 */
#include "QuietScanHost.h"

QuietScanHost::QuietScanHost(const QString &userName, const QString &password, const QString &eventName)
    : fUserName(userName), fPassword(password), fEventName(eventName)
{
}

void QuietScanHost::ibUpdateFTPCallbackStatusTextField(const QString &, bool) {}

void QuietScanHost::ibUpdateUploadStatusTextField(const QString &) {}

void QuietScanHost::ibUpdateFileNameField(const QString &) {}

void QuietScanHost::doWatchFolderInThread(const QString &) {}

void QuietScanHost::doSetupRetriggerTimerOnMainThread() {}

// This overload also ignores the map it is given, like the one without arguments.
void QuietScanHost::doSetupRetriggerTimerOnMainThread(const QVariantMap &) {}

void QuietScanHost::openFileOnMainThread() {}

QString QuietScanHost::currentUserName() const
{
    return fUserName;
}

QString QuietScanHost::currentPassword() const
{
    return fPassword;
}

QString QuietScanHost::currentEventName() const
{
    return fEventName;
}
