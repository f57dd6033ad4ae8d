#pragma once

#include <QString>
#include <QVariantMap>

// What a folder scan needs from the controller that owns the cycle. The scan
// runs on its own detached thread and reaches the cycle only through these
// operations; each forwards to the main thread where it must.
class ScanHost
{
public:
    virtual ~ScanHost() = default;

    // Status lines (forwarded to the main thread without waiting).
    virtual void ibUpdateFTPCallbackStatusTextField(const QString &text, bool isError) = 0;
    virtual void ibUpdateUploadStatusTextField(const QString &text) = 0;
    virtual void ibUpdateFileNameField(const QString &text) = 0;

    // Starts the folder watcher for the source folder on its own thread.
    virtual void doWatchFolderInThread(const QString &folder) = 0;
    // Arms the idle retrigger timer (no request) on the main thread.
    virtual void doSetupRetriggerTimerOnMainThread() = 0;
    // Arms it with a retrigger request (a message, an interval).
    virtual void doSetupRetriggerTimerOnMainThread(const QVariantMap &request) = 0;
    // Detaches a thread that starts a fresh pass over the source folder.
    virtual void openFileOnMainThread() = 0;

    // The current login name of the pass (for the no-metadata rule); empty
    // when none is known.
    virtual QString currentUserName() const = 0;
    virtual QString currentPassword() const = 0;
    virtual QString currentEventName() const = 0;
};
