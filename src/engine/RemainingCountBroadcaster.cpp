/*
 * Counts the pictures left in a source folder and posts that number as a status notification. The
 * post is queued to the application object's thread and fired there by a 100 ms single-shot timer.
 */
#include "RemainingCountBroadcaster.h"

#include "SourceFolderListing.h"
#include "engine/CycleNotifications.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>

void RemainingCountBroadcaster::broadcastRemaingToBeUploadedInfo(const QString &folder)
{
    broadcastCount(SourceFolderListing::getRemainingToBeUploadedUrls(folder).size());
}

void RemainingCountBroadcaster::broadcastCount(qsizetype count)
{
    const QVariantMap info{{CycleNotifications::kCountRemainingKey, QString::number(count)}};
    auto post = [info] {
        NotificationCenter::defaultCenter().post(CycleNotifications::kStatusInfo, info);
    };
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the notification is
    // posted at once on the calling thread.
    if (!app) {
        post();
        return;
    }
    // The timer must belong to the main thread; the scan thread has no event loop.
    QMetaObject::invokeMethod(app, [app, post] { QTimer::singleShot(100, app, post); }, Qt::QueuedConnection);
}
