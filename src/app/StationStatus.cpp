#include "StationStatus.h"

#include "engine/CycleNotifications.h"
#include "net/ArdoError.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

namespace {
constexpr qint64 kNoStatusCode = -9999;
}

StationStatus::StationStatus(QObject *parent)
    : QObject(parent)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kStatusInfo, [this](const Notification &note) {
        const QVariantMap info = note.userInfo;
        fPosted->post([this, info] { onStatusInfo(info); });
    });
    center.addObserver(this, kUploadStart, [this](const Notification &note) {
        const QString item = note.userInfo.value(Keys::kLocalItem).toString();
        fPosted->post([this, item] { fCurrentItem = item; });
    });
    center.addObserver(this, kUploadSuccess, [this](const Notification &) {
        fPosted->post([this] { fCurrentItem.clear(); });
    });
    // A pass that ends without a picture leaves the cycle idle, or stopped
    // (folders not usable) with the reason.
    center.addObserver(this, kScanPassEnded, [this](const Notification &note) {
        const bool stopped = note.userInfo.value(kPassStopped).toBool();
        const QString reason = note.userInfo.value(kPassReason).toString();
        fPosted->post([this, stopped, reason] {
            if (stopped)
                fLastError = reason;
            onStatusInfo({{kStatusKey, stopped ? kStateStopped : kStateIdle}});
        });
    });
    center.addObserver(this, kUploadFail, [this](const Notification &note) {
        const QString error = failureText(note.userInfo);
        fPosted->post([this, error] {
            fCurrentItem.clear();
            fLastError = error;
        });
    });
}

StationStatus::~StationStatus()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

QVariantMap StationStatus::status() const
{
    return {{kState, fState},
            {kCountRemaining, fCountRemaining},
            {kCurrentItem, fCurrentItem},
            {kLastError, fLastError},
            {kPid, QCoreApplication::applicationPid()}};
}

qint64 StationStatus::failureCode(const QVariantMap &record)
{
    return record.contains(Keys::kHttpStatusCode) ? record.value(Keys::kHttpStatusCode).toLongLong() : kNoStatusCode;
}

QString StationStatus::failureDescription(const QVariantMap &record)
{
    if (record.contains(Keys::kHttpError))
        return ArdoError::fromVariant(record.value(Keys::kHttpError)).localizedDescription();
    if (record.contains(Keys::kHttpOurCustomStatus))
        return QStringLiteral("%1: %2").arg(record.value(Keys::kHttpOurCustomStatus).toString(),
                                            record.value(Keys::kHttpOurCustomMessage, QStringLiteral("<??>")).toString());
    return QString();
}

QString StationStatus::failureText(const QVariantMap &record)
{
    return QStringLiteral("Code=%1: %2").arg(failureCode(record)).arg(failureDescription(record));
}

void StationStatus::onStatusInfo(const QVariantMap &info)
{
    QVariantMap changed;
    if (info.value(kStatusKey).typeId() == QMetaType::QString) {
        fState = info.value(kStatusKey).toString();
        changed.insert(kStatusKey, fState);
    }
    if (info.value(kCountRemainingKey).typeId() == QMetaType::QString) {
        fCountRemaining = info.value(kCountRemainingKey).toString();
        changed.insert(kCountRemainingKey, fCountRemaining);
    }
    if (!changed.isEmpty())
        emit statusChanged(changed);
}
