#pragma once

#include "engine/ScanHost.h"

// A host for a scan that runs outside the cycle (the dry run, the benchmark,
// tests): it shows no status line, starts no watcher or timer and asks for no
// further pass, and answers the login and event it was given.
class QuietScanHost : public ScanHost
{
public:
    QuietScanHost(const QString &userName, const QString &password, const QString &eventName);

    void ibUpdateFTPCallbackStatusTextField(const QString &text, bool isError) override;
    void ibUpdateUploadStatusTextField(const QString &text) override;
    void ibUpdateFileNameField(const QString &text) override;
    void doWatchFolderInThread(const QString &folder) override;
    void doSetupRetriggerTimerOnMainThread() override;
    void doSetupRetriggerTimerOnMainThread(const QVariantMap &request) override;
    void openFileOnMainThread() override;
    QString currentUserName() const override;
    QString currentPassword() const override;
    QString currentEventName() const override;

private:
    const QString fUserName;
    const QString fPassword;
    const QString fEventName;
};
