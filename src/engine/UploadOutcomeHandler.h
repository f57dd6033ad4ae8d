#pragma once

#include "platform/NotificationCenter.h"

#include <QVariantMap>

class UploadCycle;

// What happens to a picture once its upload ended: on success it and its
// companion movie move into the mirror folder; on failure they stay for a
// retry, move to the problem folder for good, or the cycle stops on an
// "ERROR" reply when continuing is off. Observes the success and failure
// notifications of the request controller.
class UploadOutcomeHandler
{
public:
    explicit UploadOutcomeHandler(UploadCycle *cycle);
    ~UploadOutcomeHandler();

    void handleNotification_UploadSuccess(const Notification &note);
    void handleNotification_UploadFail(const Notification &note);

private:
    static bool isHighResRecord(const QVariantMap &record);
    bool hasItemKeys(const QVariantMap &record, const char *operation) const;
    // True when the picture left the source folder.
    bool moveToMirror(const QVariantMap &record);
    void giveUp(const QVariantMap &record);
    // Sleeps only off the main thread, so that the window never freezes.
    void pauseOffMainThread(int ms) const;
    void showFailure(const QString &text);

    UploadCycle *fCycle;
};
