/*
 * Queues operator banners and hands them to a notification centre one at a time. addToQueue puts
 * entries at the front, and each poll sends only the entry at the back. That entry stays in flight
 * until the centre's delivered or failed signal removes it or frees it for another try. An idle
 * deadline, fIdleDue, is checked on each poll and moved forward whenever the last-success date or
 * the interval preference changes. Cycle notifications from the default centre are queued onto
 * this object's thread before they are handled. tearDown stops the poll and clears the centre, and
 * runs only once.
 */
#include "ArdoNSUserNotificationManager.h"

#include "app/StationStatus.h"
#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Bundle.h"
#include "platform/FrontProgram.h"
#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

namespace Keys = UploadItemInfoKeys;

namespace {
const char *const kClass = "ArdoNSUserNotificationManager";
// Used only when neither the bundle name nor the executable's file name is known.
const QString kFallbackAppName = QStringLiteral("Ardo-VedeRovoviri");
} // namespace

ArdoNSUserNotificationManager::ArdoNSUserNotificationManager(UserNotificationCentre *centre, PreferenceStore &store,
                                                             Clock clock, QObject *parent)
    : QObject(parent), fCentre(centre), fStore(store),
      fClock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })), fAppName(getAppName())
{
    // Starts from an empty centre, so only notes of this manager are shown or counted.
    fCentre->removeAll();
    connect(fCentre, &UserNotificationCentre::delivered, this, &ArdoNSUserNotificationManager::didDeliverNotification);
    connect(fCentre, &UserNotificationCentre::failed, this, &ArdoNSUserNotificationManager::didFailNotification);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, CycleNotifications::kUploadFail, [this](const Notification &note) {
        const QVariantMap record = note.userInfo;
        // The record is copied into the lambda and the handler is queued, so it runs on this
        // object's thread whichever thread posted.
        QMetaObject::invokeMethod(this, [this, record] { handleUploadFail(record); }, Qt::QueuedConnection);
    });
    center.addObserver(this, CycleNotifications::kUploadSuccess, [this](const Notification &) {
        QMetaObject::invokeMethod(this, [this] { handleUploadSuccess(); }, Qt::QueuedConnection);
    });
    // Only logged, through LogMask::describe; no banner comes of it.
    center.addObserver(this, QStringLiteral("PostNSUserNotification"), [](const Notification &note) {
        Log::inside(kClass, "PostNSUserNotification", QStringLiteral(" %1").arg(LogMask::describe(note.userInfo)));
    });
    // Either key changing sets a new idle deadline; the reset is queued, so it runs from the event
    // loop rather than inside the store's change signal.
    connect(&fStore, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == PrefKey::prefDateOfLastSuccessUpload || key == PrefKey::prefTimer3RepeatIntervalSecs)
            QMetaObject::invokeMethod(this, &ArdoNSUserNotificationManager::resetTimer3, Qt::QueuedConnection);
    });
    // Single-shot: every timer1Fired restarts it through startTimer, so after tearDown the poll
    // simply stops.
    fTimer1.setSingleShot(true);
    connect(&fTimer1, &QTimer::timeout, this, &ArdoNSUserNotificationManager::timer1Fired);
    // The first idle deadline is now plus the idle period.
    resetTimer3();
}

ArdoNSUserNotificationManager::~ArdoNSUserNotificationManager()
{
    // Stops the cycle notifications before tearing down, so nothing new can be queued during
    // destruction.
    NotificationCenter::defaultCenter().removeObserver(this);
    tearDown();
}

QString ArdoNSUserNotificationManager::getAppName()
{
    const QString bundleName = Bundle::mainBundle().name();
    if (!bundleName.isEmpty())
        return bundleName;
    const QString executable = QFileInfo(FrontProgram::filePath()).fileName();
    return executable.isEmpty() ? kFallbackAppName : executable;
}

QString ArdoNSUserNotificationManager::generateUniqueTransactionID()
{
    // Milliseconds since 2001-01-01 UTC, after a four-digit counter: with count 7 the id starts
    // "0007-" and ends with the ISO time. The counter keeps ids apart even within one millisecond.
    static const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime now = QDateTime::currentDateTime();
    const double milliseconds = double(kReferenceDate.msecsTo(now));
    return QString::asprintf("%04lli-%5.3f-", ++fCount, milliseconds) + now.toString(Qt::ISODateWithMs);
}

void ArdoNSUserNotificationManager::addToQueue(const UserNotificationCentre::Note &note)
{
    // While disabled a note is dropped, not kept for later.
    if (!fStore.boolValue(PrefKey::prefEnableTimer3)) {
        Log::line(QStringLiteral("%1-%2 ... UserNotifciatons NOT ENABLED....").arg(QLatin1String(kClass), QStringLiteral("addToQueue:")));
        return;
    }
    Entry entry{note, fClock(), false, 0};
    // A caller's id is kept; only an empty one gets a generated id.
    if (entry.note.transactionId.isEmpty())
        entry.note.transactionId = generateUniqueTransactionID();
    // Newest at the front, so the back holds the oldest, which is sent first.
    fArrayQueue.prepend(entry);
    // With 51 entries the oldest is dropped; a later centre answer for a dropped id finds no entry
    // and is ignored.
    while (fArrayQueue.size() > kMaxQueued) {
        Log::inside(kClass, "addToQueue:", QStringLiteral(" the notification centre is behind: [%1] dropped")
                                               .arg(fArrayQueue.last().note.title));
        fArrayQueue.removeLast();
    }
}

void ArdoNSUserNotificationManager::sendStartupNSUserNotification()
{
    const QDateTime now = fClock();
    const QLocale locale;
    // The long locale date and long locale time, joined by a space.
    const QString when = locale.toString(now.date(), QLocale::LongFormat) + QLatin1Char(' ')
                         + locale.toString(now.time(), QLocale::LongFormat);
    addToQueue({getAppName(), QStringLiteral("App Launched at: %1").arg(when), false, QString()});
    // Observers of the store see a change.
    fStore.setValue(PrefKey::prefTestPref, QStringLiteral("dummychange"));
}

void ArdoNSUserNotificationManager::startTimer()
{
    // No restart after tearDown, even if a caller asks.
    if (!fTornDown)
        fTimer1.start(kPollMs);
}

void ArdoNSUserNotificationManager::timer1Fired()
{
    if (fTornDown)
        return;
    // When the clock reaches fIdleDue the idle banner is queued and the deadline moves on one
    // period, so the banner repeats each period while no success is stored.
    if (fClock() >= fIdleDue)
        timer3Fired();
    attemptToSendNextItem();
    // Restarted only after the work is done, so polls are at least kPollMs apart.
    startTimer();
}

void ArdoNSUserNotificationManager::attemptToSendNextItem()
{
    if (fArrayQueue.isEmpty())
        return;
    Entry &oldest = fArrayQueue.last();
    // One at a time: the centre has not answered for the last one yet.
    if (oldest.inFlight)
        return;
    // With fMaxNotifications at 1, a note still shown is removed before the next one is delivered,
    // so only one stays on screen; a limit below 1 would turn this off.
    if (fMaxNotifications >= 1 && fCentre->deliveredCount() >= fMaxNotifications)
        fCentre->removeOldestDelivered();
    oldest.inFlight = true;
    // Counted before delivery, so a failure answer sees this try included.
    ++oldest.attempts;
    const UserNotificationCentre::Note note = oldest.note; // the answer may come at once and drop the entry
    fCentre->deliver(note);
}

qsizetype ArdoNSUserNotificationManager::indexOf(const QString &transactionId) const
{
    for (qsizetype i = 0; i < fArrayQueue.size(); ++i)
        if (fArrayQueue.at(i).note.transactionId.compare(transactionId, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ArdoNSUserNotificationManager::didDeliverNotification(const QString &transactionId)
{
    const qsizetype index = indexOf(transactionId);
    // An answer for an unknown id is ignored.
    if (index >= 0)
        fArrayQueue.removeAt(index);
}

void ArdoNSUserNotificationManager::didFailNotification(const QString &transactionId, const QString &error, bool noServer)
{
    const qsizetype index = indexOf(transactionId);
    if (index < 0)
        return;
    Entry &entry = fArrayQueue[index];
    // Freed so a later poll delivers it again, unless it is removed below.
    entry.inFlight = false;
    if (noServer) {
        // Nothing on this desktop shows banners: said once, and the
        // station goes on without them.
        if (!fToldNoServer)
            Log::inside(kClass, "attemptToSendNextItem", QStringLiteral(" no notification server on the session bus (%1): "
                                                                        "operator notifications are not shown").arg(error));
        // Stays set through further no-server answers, so the line is logged once; any other
        // failure clears it.
        fToldNoServer = true;
        fArrayQueue.removeAt(index);
        return;
    }
    fToldNoServer = false;
    // Example: the third failure (attempts 3) drops the note; after the first two it is retried on
    // later polls.
    if (entry.attempts >= kMaxAttempts) {
        Log::inside(kClass, "attemptToSendNextItem", QStringLiteral(" the notification server did not take [%1] (%2): given up")
                                                         .arg(entry.note.title, error));
        fArrayQueue.removeAt(index);
    }
}

int ArdoNSUserNotificationManager::idlePeriodSeconds() const
{
    // A missing, zero or negative setting, or one below 5, gives 5; e.g. 2 gives 5 and 600 gives
    // 600.
    return int(qMax<qint64>(fStore.integerValue(PrefKey::prefTimer3RepeatIntervalSecs), kMinIdleSeconds));
}

void ArdoNSUserNotificationManager::resetTimer3()
{
    // Measured from now, not from the stored success date; a change of that date only triggers the
    // reset.
    fIdleDue = fClock().addSecs(idlePeriodSeconds());
}

void ArdoNSUserNotificationManager::timer3Fired()
{
    Log::inside(kClass, "timer3Fired:", QStringLiteral(" no successful upload for %1 seconds").arg(idlePeriodSeconds()));
    doSendUserNotification3();
    resetTimer3();
}

void ArdoNSUserNotificationManager::doSendUserNotification3()
{
    addToQueue({getAppName(), QStringLiteral("App has been idle for a while...\nPlease Check it out"), true, QString()});
}

void ArdoNSUserNotificationManager::handleUploadFail(const QVariantMap &record)
{
    if (record.isEmpty())
        return;
    // Records that carry the custom error are only logged and get no banner.
    if (record.contains(Keys::kHttpOurCustomError)) {
        Log::line(QStringLiteral("Inside %1 => %2... NOT showing customerror = %3")
                      .arg(QLatin1String(kClass), QStringLiteral("handleUploadFail:"),
                           LogMask::describe(record.value(Keys::kHttpOurCustomError))));
        return;
    }
    // The title is the app name with the failure code, e.g. "Name (Code=…)", and the text is the
    // failure description.
    addToQueue({QStringLiteral("%1 (Code=%2)").arg(fAppName).arg(StationStatus::failureCode(record)),
                StationStatus::failureDescription(record), true, QString()});
}

void ArdoNSUserNotificationManager::handleUploadSuccess()
{
    // Storing the date fires valueChanged, which moves the idle deadline through the constructor's
    // connection.
    fStore.setValue(PrefKey::prefDateOfLastSuccessUpload, fClock());
}

void ArdoNSUserNotificationManager::tearDown()
{
    // A second call does nothing, so the destructor is safe to call after an explicit tearDown.
    if (fTornDown)
        return;
    fTornDown = true;
    fTimer1.stop();
    fCentre->removeAll();
}
