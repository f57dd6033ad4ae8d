/*
 * Runs the upload loop between the folder scan, the uploader and the operator's view.
 * applicationOpenFile checks the mirror and source folders, records the root folder and posts
 * kScanFolder; the uploader's notifications then drive the handlers below. CleanUpAfterUpload
 * waits on a detached thread and arms the single-shot retrigger timer, whose firing goes through
 * doAutoResynchronize back to applicationOpenFile. Threads share the process-wide CycleFlags (pass
 * running, open-file claim, halt wanted/done) and the login, event name, root folder and last
 * refusal, which are guarded by fFieldsMutex. Timer and widget work is posted to the object's own
 * thread through onMainThread.
 */
#include "UploadCycle.h"

#include "config/LoginSets.h"
#include "config/Preferences.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/FolderWatcher.h"
#include "engine/StatusView.h"
#include "files/FolderRoles.h"
#include "net/ArdoError.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadOutcome.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PostedWork.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <mutex>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

namespace {
const char *const kClass = "UploadCycle";
// Upper bound for a service's Retry-After. A header asking for 7200 seconds is read as 3600.
constexpr double kMaxRetryAfterSeconds = 3600;

// One CycleFlags object shared by every thread. Each "is a pass running or halted" test in this
// file reads it here, not a member of this object.
CycleFlags &flags()
{
    return CycleFlags::shared();
}

// Tests the path after Preferences::expandTilde, so a stored folder is checked in that expanded
// form.
bool isExistingDirectory(const QString &path)
{
    return QFileInfo(Preferences::expandTilde(path)).isDir();
}
} // namespace

// The timer and PostedWork are children of this object, so they live on its thread. The watcher is
// given this object and posts back to its handlers.
UploadCycle::UploadCycle(StatusView *view, QObject *parent)
    : QObject(parent), fView(view), fRepeatTimer(new QTimer(this)), fPosted(new PostedWork(this)),
      fWatcher(std::make_unique<FolderWatcher>(*this))
{
    // Each firing starts at most one pass. Only doSetupRetriggerTimer arms it again, after a pass
    // or a refusal.
    fRepeatTimer->setSingleShot(true);
    // fRepeatTimerInfo is read when the timer fires. So the request stored by the latest
    // doSetupRetriggerTimer, with or without kAutoSynchronize, decides whether a pass starts.
    connect(fRepeatTimer, &QTimer::timeout, this, [this] { doAutoResynchronize(fRepeatTimerInfo); });

    // Until a login is stored, the built-in test account stands in.
    fCurUserName = Bundle::mainBundle().deploymentString(QStringLiteral("TestAccountName"));
    fCurPassword = Bundle::mainBundle().deploymentString(QStringLiteral("TestAccountPassword"));

    // PrepareUploadStart forwards to UploadStart unless a pass runs. CleanUpAfterUpload hands its
    // record to a waiting thread that re-arms the timer. CleanUpAfterCompleteLoop only clears the
    // running flag.
    observe(kPrepareUploadStart, &UploadCycle::handleNotification_PrepareUploadStart);
    observe(kUploadStart, &UploadCycle::handleNotification_UploadStart);
    observe(kUploadDone, &UploadCycle::handleNotification_UploadDone);
    observe(kCleanUpAfterUpload, &UploadCycle::handleNotification_CleanUpAfterUpload);
    observe(kCleanUpAfterCompleteLoop, &UploadCycle::handleNotification_CleanUpAfterCompleteLoop);
    observe(kRetrigger, &UploadCycle::handleNotification_Retrigger);
    observe(kWatcherStarted, &UploadCycle::handleNotification_WatcherStarted);
    observe(kWatcherItemChanged, &UploadCycle::handleNotification_WatcherItemChanged);
    observe(kUploadProcessPaused, &UploadCycle::handleNotification_UploadProcessPaused);
    observe(kUpdateProgressWindow, &UploadCycle::handleNotification_UpdateProgressWindow);
    // Emitted on the thread that made the change.
    connect(&PreferenceStore::standard(), &PreferenceStore::valueChanged, this,
            [this](const QString &key) { handleSourceFolderSetting(key); }, Qt::DirectConnection);
}

// Removing the observer after the watcher is gone keeps the lambdas made by observe() from calling
// into a destroyed object.
UploadCycle::~UploadCycle()
{
    // The watcher thread posts to this object's handlers: it ends first.
    fWatcher.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Wraps a member-function pointer in a lambda that captures this. The destructor removes all of
// them at once by this pointer.
void UploadCycle::observe(const QString &name, void (UploadCycle::*handler)(const Notification &))
{
    NotificationCenter::defaultCenter().addObserver(this, name, [this, handler](const Notification &n) {
        (this->*handler)(n);
    });
}

// With no delay the work is posted as it is. With a delay, the post itself creates a single-shot
// timer whose context is this, so it runs on this object's thread. For example, 100 ms means 100
// ms after the post is handled.
void UploadCycle::onMainThread(std::function<void()> work, int delayMs)
{
    if (delayMs <= 0) {
        fPosted->post(std::move(work));
        return;
    }
    fPosted->post([this, work = std::move(work), delayMs] { QTimer::singleShot(delayMs, this, work); });
}

// Compares with the thread this QObject lives on, where fRepeatTimer and the view forwarding
// belong.
bool UploadCycle::isMainThread() const
{
    return QThread::currentThread() == thread();
}

QString UploadCycle::sourceFolderPreference() const
{
    return Preferences::getLocalSourceUploadFolder();
}

// Uses the bundle identifier lowercased; applicationOpenFile compares against it
// case-insensitively.
QString UploadCycle::crashAgentPlistPath()
{
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/")
           + Bundle::mainBundle().identifier().toLower() + QStringLiteral(".crashagent.plist");
}

// ---------------------------------------------------------------- starting

bool UploadCycle::applicationOpenFile(const QString &path)
{
    Log::inside(kClass, "application:openFile:", QStringLiteral(" [%1]").arg(path));
    // Checked before the claim, so the crash agent's file never takes the insideOpenFile flag.
    if (path.compare(crashAgentPlistPath(), Qt::CaseInsensitive) == 0) {
        // Handed over by the crash agent at a restart: the restart itself is
        // what it is about.
        Log::inside(kClass, "application:openFile:", QStringLiteral("need to handle pathtocrashagentplist..."));
        return false;
    }
    // After prepareToQuit no pass starts and nothing is claimed.
    if (fQuitting)
        return false;
    // Tested and set in one step: two threads asking at once must not both
    // start a pass.
    if (!flags().claimInsideOpenFile()) {
        Log::line(QStringLiteral("Inside %1 => application:openFile:...  Another Instance is ALREADY RUNNING....").arg(QLatin1String(kClass)));
        // Returns without touching the flag: it belongs to the caller that claimed it.
        return true;
    }
    // Every exit from here on must clear insideOpenFile, or openFileOnMainThread would poll
    // forever.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        flags().setInsideOpenFile(false);
        Log::line(QStringLiteral("Inside %1 => application:openFile:...  Source Path/Item Does NOT Exist = [%2]....").arg(QLatin1String(kClass), path));
        // A source folder that went away (an unplugged disk, a share) must
        // not leave the cycle without a timer: say so and look again later.
        if (path == sourceFolderPreference() && !flags().startedUploadProcess()) {
            // Called for its side effects only: it records fLastRefusal and shows the reason,
            // which retryRefusedStartLater then reads to arm the timer.
            validateUserInfoBeforeUploading(path);
            retryRefusedStartLater();
        }
        return true;
    }
    // A pass is already uploading. doAutoResynchronize sees startedUploadProcess and does not
    // schedule a retry for this refusal.
    if (flags().startedUploadProcess()) {
        flags().setInsideOpenFile(false);
        Log::line(QStringLiteral("Inside %1 => application:openFile:...  An UPLOAD Process Is Still In Progress....").arg(QLatin1String(kClass)));
        return false;
    }
    if (!validateUserInfoBeforeUploading(path)) {
        flags().setInsideOpenFile(false);
        return false;
    }
    // Stops a pending retrigger before the scan is asked for, so the timer does not start a second
    // pass over this one.
    cancelRetriggerTimerOnMainThread();
    getCurrentLoginInfo();
    getUserEnteredEventName();
    std::optional<QString> eventName;
    {
        std::lock_guard locker(fFieldsMutex);
        fRootFolder = path;
        eventName = fCurEventName;
    }
    QVariantMap request{
        {Keys::kLocalRootFolder, path},
        {Keys::kLocalMirrorFolder, Preferences::getLocalMasterMirrorSiteFolder()},
    };
    // std::nullopt, not an empty string, means no event name; the key is then left out of the
    // request.
    if (eventName) // without one the scan says so and waits for it
        request.insert(Keys::kUserEnteredEventName, *eventName);
    // Only posts the request and does not wait for the scan. The claim is released at 286, when
    // the request has been posted.
    NotificationCenter::defaultCenter().post(kScanFolder, request, this);
    // The upload main path is the source folder with a trailing slash.
    fView->setSourcePaths(path + QLatin1Char('/'), path);
    flags().setInsideOpenFile(false);
    return true;
}

// Despite its name, it runs on a detached thread. It polls insideOpenFile every 500 ms so a
// watcher event is not refused as "already running", and ends silently at shutdown. The claim at
// 245 still decides who goes ahead.
void UploadCycle::openFileOnMainThread()
{
    ThreadRegistry::shared().detach(QStringLiteral("openFileOnMainThread"), [this] {
        while (flags().insideOpenFile()) {
            Log::line(QStringLiteral("Inside %1 => openFileOnMainThread:... Need to Wait for OpenFile to be Free...").arg(QLatin1String(kClass)));
            if (!ThreadRegistry::shared().sleepUnlessShuttingDown(500))
                return;
        }
        applicationOpenFile(sourceFolderPreference());
    });
}

// An empty sourcePath means the source preference. The layout check runs only when both folders
// exist. For example, an unset mirror and a missing source "/x" give two reasons joined by a
// newline, shown red, with a beep and a refused kScanPassEnded.
bool UploadCycle::validateUserInfoBeforeUploading(const QString &sourcePath)
{
    Log::inside(kClass, "validateUserInfoBeforeUploading:");
    QStringList reasons;
    const auto check = [&reasons](const QString &folder, const QString &unset, const QString &invalid) {
        Log::line(QStringLiteral("Checking for folder: [%1]").arg(folder));
        if (folder.isEmpty())
            reasons << unset;
        else if (!isExistingDirectory(folder))
            reasons << invalid.arg(folder);
    };
    check(Preferences::getLocalMasterMirrorSiteFolder(),
          QStringLiteral("Local Master Mirror Folder Has NOT Been Selected Yet..."),
          QStringLiteral("Local Master Mirror Folder is NOT a Valid FOLDER: [%1]"));
    // The same resolved source is checked for existence and for layout.
    const QString source = sourcePath.isEmpty() ? Preferences::getLocalSourceUploadFolder() : sourcePath;
    check(source,
          QStringLiteral("Local Source Upload Folder Has NOT Been Selected Yet..."),
          QStringLiteral("Local Source Upload Folder is NOT a Valid FOLDER: [%1]"));
    if (reasons.isEmpty()) {
        const QString layout = FolderRoles::layoutProblem(source, Preferences::getLocalMasterMirrorSiteFolder());
        if (!layout.isEmpty())
            reasons << layout;
    }
    {
        std::lock_guard locker(fFieldsMutex);
        // Written on success too, as an empty string, so retryRefusedStartLater does nothing after
        // a valid start.
        fLastRefusal = reasons.join(QLatin1Char('\n'));
    }
    if (reasons.isEmpty())
        return true;
    for (const QString &reason : reasons)
        Log::line(reason);
    // Unattended operators look at the status line, not the log: show why.
    ibUpdateFTPCallbackStatusTextField(reasons.join(QLatin1Char('\n')), true);
    fView->beep();
    // Listeners get a refusal as a pass that stopped and was refused, with the same text as the
    // status line.
    NotificationCenter::defaultCenter().post(
        kScanPassEnded, {{kPassStopped, true}, {kPassStartRefused, true}, {kPassReason, reasons.join(QLatin1Char('\n'))}}, this);
    return false;
}

// The manual start. A running pass is refused with a double beep. Otherwise the entered event name
// becomes prefEventName, the login is refreshed, and applicationOpenFile runs on the source
// preference.
bool UploadCycle::ibUserClickedOnSynchronize()
{
    Log::inside(kClass, "ibUserClickedOnSynchronize:");
    if (flags().startedUploadProcess()) {
        Log::line(QStringLiteral("ibUserClickedOnSynchronize - an upload process in progress..."));
        fView->beep();
        fView->beep();
        return false;
    }
    if (!validateUserInfoBeforeUploading())
        return false;
    getUserEnteredEventName();
    PreferenceStore &store = PreferenceStore::standard();
    const QVariant entered = store.value(QStringLiteral("userEnteredEventName"));
    // An invalid value means nothing was entered, and the stored prefEventName is kept.
    if (entered.isValid())
        store.setValue(QStringLiteral("prefEventName"), entered);
    getCurrentLoginInfo(); // saving the login information refreshes the current login
    const QString mirror = Preferences::getLocalMasterMirrorSiteFolder();
    if (!QFileInfo(mirror).isDir()) {
        Log::line(QStringLiteral("Trying to Create Local Mirror Folder at:\n%1").arg(mirror));
        QDir().mkdir(mirror);
    }
    return applicationOpenFile(sourceFolderPreference());
}

// A pass that is paused mid-upload is resumed through ibClickedOnHalt. An idle cycle starts fully.
// A running, unpaused pass returns false.
bool UploadCycle::ibClickedOnSynchronizeAgain()
{
    Log::inside(kClass, "ibClickedOnSynchronizeAgain:");
    if (flags().startedUploadProcess() && flags().didHaltProcess()) {
        ibClickedOnHalt();
        return true;
    }
    if (!flags().startedUploadProcess())
        return ibUserClickedOnSynchronize();
    Log::line(QStringLiteral("ibClickedOnSynchronizeAgain - an upload process in progress..."));
    return false;
}

// Acts only after a refusal, that is, when fLastRefusal is non-empty and the cycle is not
// quitting. It watches a missing source folder and arms the timer with kAutoSynchronize true, so
// the retry happens even with automatic rescans turned off. Example: interval 120 adds "Will Try
// Again in  2.00 minute(s)".
void UploadCycle::retryRefusedStartLater()
{
    QString reason;
    {
        std::lock_guard locker(fFieldsMutex);
        reason = fLastRefusal;
    }
    if (reason.isEmpty() || fQuitting)
        return;
    Log::inside(kClass, "retryRefusedStartLater", QStringLiteral(" %1").arg(reason));
    watchMissingSourceFolder();
    onMainThread([this, reason] {
        // An absent preference gives 120 seconds, and so does a zero or negative one.
        double interval = Preferences::getPrefSecondsBetweenScans().value_or(120);
        if (interval <= 0)
            interval = 120;
        doSetupRetriggerTimer(QVariantMap{
            {kIntervalInSeconds, interval},
            {kAutoSynchronize, true},
            {kMessage, reason + retryText(interval, QDateTime::currentDateTime())},
            {kMesgIsError, true}});
    });
}

// ------------------------------------------------- pause, resume, preferences

void UploadCycle::ibClickedOnHalt()
{
    // A toggle. When already halted, it clears both halt flags, restores "Pause", clears the
    // status line and starts a pass. Otherwise it asks for a halt.
    Log::inside(kClass, "ibClickedOnHalt:");
    if (flags().didHaltProcess()) {
        flags().setWantsToHaltProcess(false);
        flags().setDidHaltProcess(false);
        fView->setPauseButton(QStringLiteral("Pause"), true);
        ibUpdateFTPCallbackStatusTextField(QString());
        applicationOpenFile(sourceFolderPreference());
        NotificationCenter::defaultCenter().post(kStatusInfo, {{kStatusKey, kStatusResumed}});
        return;
    }
    flags().setWantsToHaltProcess(true);
    // While a picture uploads, the button is disabled until handleNotification_UploadDone turns
    // the wish into didHaltProcess. When idle, the halt takes effect at once.
    if (flags().startedUploadProcess()) {
        fView->setPauseButton(QStringLiteral("Pause"), false);
        ibUpdateFTPCallbackStatusTextField(QStringLiteral("Pausing... Waiting for Current Item to Finish..."));
        NotificationCenter::defaultCenter().post(kStatusInfo, {{kStatusKey, kStatusWaitingToPause}});
    } else {
        flags().setDidHaltProcess(true);
        fView->setPauseButton(QStringLiteral("Resume"), true);
        ibUpdateFTPCallbackStatusTextField(QStringLiteral("Process Paused..."));
        NotificationCenter::defaultCenter().post(kStatusInfo, {{kStatusKey, kStatusPaused}});
    }
}

// Does nothing unless halted. The flags clear at once; the button and the new pass follow 100 ms
// later on this object's thread.
void UploadCycle::doHandlePauseResumeButtonAsResume()
{
    Log::inside(kClass, "doHandlePauseResumeButtonAsResume:");
    if (!flags().didHaltProcess())
        return;
    flags().setWantsToHaltProcess(false);
    flags().setDidHaltProcess(false);
    onMainThread([this] {
        fView->setPauseButton(QStringLiteral("Pause"), true);
        applicationOpenFile(sourceFolderPreference());
    }, 100);
}

// Only asks for a halt. didHaltProcess is set when the current upload reports done.
void UploadCycle::forceProcessToPause()
{
    Log::inside(kClass, "forceProcessToPause:");
    if (flags().startedUploadProcess() && !flags().didHaltProcess())
        flags().setWantsToHaltProcess(true);
}

void UploadCycle::ibClickedOnOpenPref()
{
    Log::inside(kClass, "ibClickedOnOpenPref:");
    // With the progress panel shown during an upload, the panel waits for the pause. The waiting
    // thread's kUploadProcessPaused opens it.
    if (fProgressPanelVisible && flags().startedUploadProcess()) {
        ibUpdateFTPCallbackStatusTextField(QStringLiteral("Will Open Pref Panel After Current Item is Finished..."));
        forceProcessToPause();
        ThreadRegistry::shared().detach(QStringLiteral("doWaitForUploadProcessToEndInThread"),
                                        [this] { doWaitForUploadProcessToEndInThread(); });
        return;
    }
    onMainThread([this] { openPreferencesPanel(); });
}

// Polls once a second until the halt is reached, then posts kUploadProcessPaused. Shutdown ends
// the wait without posting.
void UploadCycle::doWaitForUploadProcessToEndInThread()
{
    while (!flags().didHaltProcess()) {
        Log::line(QStringLiteral("gDidHaltProcess is STILL NO?????"));
        if (!ThreadRegistry::shared().sleepUnlessShuttingDown(1000))
            return;
    }
    NotificationCenter::defaultCenter().post(kUploadProcessPaused, {}, this);
}

void UploadCycle::openPreferencesPanel()
{
    // Only the windowed mode sets an opener; without one this only logs.
    if (fPreferencesOpener)
        fPreferencesOpener();
    else
        Log::inside(kClass, "doHandleOpenPrefPanel:", QStringLiteral(" no settings window in this mode; use 'ardo-veridevuzare defaults'"));
}

void UploadCycle::setPreferencesOpener(std::function<void()> opener)
{
    fPreferencesOpener = std::move(opener);
}

void UploadCycle::setProgressPanelVisible(bool visible)
{
    fProgressPanelVisible = visible;
}

// ------------------------------------------------ waiting and the timer

QString UploadCycle::retryText(double waitSeconds, const QDateTime &now)
{
    // Over 60 seconds shows minutes, and "(s)" appears only above 1. Examples: 45 gives "45.00
    // second(s)", 60 gives "60.00 second(s)", 90 gives " 1.50 minute(s)" and 1 gives " 1.00
    // second". The time shown is now plus the wait, rounded to milliseconds.
    const bool inMinutes = waitSeconds > 60;
    const double shown = inMinutes ? waitSeconds / 60.0 : waitSeconds;
    const QString number = QString::asprintf("%5.2f", shown);
    const QString suffix = number.trimmed().toDouble() > 1 ? QStringLiteral("(s)") : QString();
    const QString duration = number + (inMinutes ? QStringLiteral(" minute") : QStringLiteral(" second")) + suffix;
    const QString when = now.addMSecs(qint64(std::llround(waitSeconds * 1000)))
                             .toString(QStringLiteral("HH:mm:ss yyyy-MM-dd"));
    return QStringLiteral("\nWill Try Again in %1 (%2)").arg(duration, when);
}

// Runs on a detached thread after each upload record. It picks the wait, shows why, and arms the
// timer unless halted, then clears startedUploadProcess last. Defaults to
// prefDoContinueAfterFailedUploadSecs; a 200 with custom status "OK" waits 1 second.
void UploadCycle::doWaitBeforeNextJobInThread(QVariantMap record)
{
    Log::inside(kClass, "doWaitBeforeNextJobInThread:");
    PreferenceStore &store = PreferenceStore::standard();
    double wait = store.doubleValue(QStringLiteral("prefDoContinueAfterFailedUploadSecs"));
    bool isError = true;
    const QVariant code = record.value(Keys::kHttpStatusCode);
    if (code.isValid() && code.canConvert<qint64>()) {
        const qint64 c = code.toLongLong();
        if (UploadOutcome::isTemporaryStatus(c)) {
            const QVariant w = store.value(QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs"));
            // A stored value, even 0, is used; only an absent key gives 120.
            wait = w.isValid() ? store.doubleValue(QStringLiteral("prefDoContinueAfterHttp5xxErrorSecs")) : 120.0;
            // The service says when it takes pictures again; a wait longer
            // than an hour is read as an hour, so one wrong header cannot
            // stall the event.
            if (const std::optional<double> after = UploadOutcome::retryAfterSeconds(record, QDateTime::currentDateTime())) {
                Log::inside(kClass, "doWaitBeforeNextJobInThread:", QStringLiteral("Retry-After: %1 seconds").arg(*after));
                // The header can only lengthen the wait. With 120 configured, Retry-After 30 gives
                // 120, 300 gives 300, and 7200 gives max(120, 3600) = 3600.
                wait = qMax(wait, qMin(*after, kMaxRetryAfterSeconds));
            }
            isError = false;
        } else if (c == 200) {
            const QVariant status = record.value(Keys::kHttpOurCustomStatus);
            if (status.typeId() == QMetaType::QString
                && status.toString().compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0) {
                wait = 1;
                isError = false;
            }
        }
    }
    // An uploaded picture that could not leave the source folder is not sent
    // again (the pending moves remember it), so the pictures behind it go on
    // at the usual pace; the line stays red.
    const bool notMoved = record.value(kItemNotMoved).toBool();
    // Forces red even after a 200 OK.
    if (notMoved)
        isError = true;
    QString message;
    // A wait of zero or less shows no message and leaves the status line as it was.
    if (wait > 0) {
        const QString errorText = ArdoError::fromVariant(record.value(Keys::kHttpError)).localizedDescription();
        const QString serverText = record.value(Keys::kHttpOurCustomMessage).toString();
        message = !errorText.isEmpty() ? errorText
                  : record.contains(Keys::kHttpOurCustomMessage) ? serverText
                                                                    : QStringLiteral("Upload Failed...");
        if (notMoved)
            message += QStringLiteral("\nUploaded, but could NOT move it out of the source folder; it is NOT uploaded "
                                      "again, only its move is retried");
        message += retryText(wait, QDateTime::currentDateTime());
        ibUpdateFTPCallbackStatusTextField(message, isError);
    }
    record.clear();
    // While halted no timer is armed; resuming starts the next pass.
    if (flags().didHaltProcess()) {
        Log::line(QStringLiteral("Inside %1 => doWaitBeforeNextJobInThread:... Process Halted, NO retrigger timer").arg(QLatin1String(kClass)));
        ibUpdateFTPCallbackStatusTextField(QStringLiteral("Process Paused..."));
    } else {
        // A wait of 0 reaches doSetupRetriggerTimer as "not asked", so the scan interval
        // preference applies. A negative wait is raised to 1 second there.
        QVariantMap request{{kIntervalInSeconds, wait}, {kAutoSynchronize, true}};
        if (!message.isEmpty()) {
            request.insert(kMessage, message);
            request.insert(kMesgIsError, isError);
        }
        // A wait after a failure is the service's breathing space: new
        // pictures seen by the watcher meanwhile wait for the timer, or a
        // failing picture at the head of the queue would be sent again at
        // the pace pictures arrive.
        fHoldWatcherUntilMs = wait > 1 && std::isfinite(wait)
                                  ? QDateTime::currentMSecsSinceEpoch() + qint64(wait * 1000)
                                  : 0;
        // Posted to this object's thread, where fRepeatTimer lives. The watcher hold set above,
        // for example 120000 ms after a 120 s wait, is cleared when the timer fires.
        doSetupRetriggerTimerOnMainThread(request);
    }
    // Cleared only after the timer request is posted. Until then doAutoResynchronize and
    // applicationOpenFile treat the pass as running.
    flags().setStartedUploadProcess(false);
}

void UploadCycle::doSetupRetriggerTimer(const std::optional<QVariantMap> &request)
{
    Log::inside(kClass, "doSetupRetriggerTimer:");
    // Clears the previous request as well, so a quitting cycle returns with no timer armed.
    cancelRetriggerTimer();
    if (fQuitting)
        return;
    // Example: with scans every 300 s, a request of 45 gives 45, a request of 0 or none gives 300,
    // an absent preference gives 120, and a request of 0.2 is raised to 1.
    double interval = 120;
    if (auto seconds = Preferences::getPrefSecondsBetweenScans())
        interval = *seconds;
    else
        Log::line(QStringLiteral("Failed to get NSNumber for intervalInSecs"));
    // std::nullopt becomes an empty map without kAutoSynchronize, so doAutoResynchronize falls
    // back to the preference and the watcher's health.
    const QVariantMap q = request.value_or(QVariantMap());
    const double asked = q.value(kIntervalInSeconds).toDouble();
    if (asked != 0 && std::isfinite(asked))
        interval = asked;
    if (!std::isfinite(interval))
        interval = 120;
    // A scan interval of 0 (or less) would rescan, or resend a refused
    // picture, in a tight loop: never sooner than a second.
    if (interval < 1)
        interval = 1;

    const bool hasMessage = q.contains(kMessage);
    const QString nextDate = QStringLiteral("Next Auto-Synchronize Trigger Date = [%1]...")
              .arg(QDateTime::currentDateTime().addMSecs(qint64(interval * 1000)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QString text = hasMessage ? q.value(kMessage).toString() : nextDate;
    if (hasMessage && q.value(kAppendNextDate).toBool())
        text += QLatin1Char('\n') + nextDate;
    // While the watcher cannot see every change, every waiting line says so.
    const QString watcherWarning = fWatcher->healthWarning();
    if (!watcherWarning.isEmpty())
        text += QLatin1Char('\n') + watcherWarning;
    // Nothing is shown only when there is no message, automatic rescans are off and the watcher is
    // healthy.
    if (hasMessage || Preferences::getDoAutoSynchronize() || !watcherWarning.isEmpty()) {
        // Red unless the request sets kMesgIsError to false; a watcher warning always makes it
        // red.
        const bool isError = !q.contains(kMesgIsError) || q.value(kMesgIsError).toBool() || !watcherWarning.isEmpty();
        ibUpdateFTPCallbackStatusTextField(text, isError);
    }
    fRepeatTimerInfo = q;
    // Seconds to milliseconds, capped at INT_MAX milliseconds. Example: 120 gives 120000.
    fRepeatTimer->start(int(std::min(interval * 1000.0, double(std::numeric_limits<int>::max()))));
}

void UploadCycle::doSetupRetriggerTimerOnMainThread()
{
    onMainThread([this] { doSetupRetriggerTimer(std::nullopt); });
}

// The request is copied into the posted lambda, so the caller's map may go away.
void UploadCycle::doSetupRetriggerTimerOnMainThread(const QVariantMap &request)
{
    onMainThread([this, request] { doSetupRetriggerTimer(request); });
}

void UploadCycle::cancelRetriggerTimerOnMainThread()
{
    // On this object's thread the stop takes effect at once. From other threads it is posted and
    // happens later.
    if (isMainThread())
        cancelRetriggerTimer();
    else
        onMainThread([this] { cancelRetriggerTimer(); });
}

void UploadCycle::cancelRetriggerTimer()
{
    fRepeatTimer->stop();
    fRepeatTimerInfo.clear();
}

bool UploadCycle::isRetriggerTimerArmed() const
{
    return fRepeatTimer->isActive();
}

int UploadCycle::retriggerIntervalMs() const
{
    return fRepeatTimer->interval();
}

void UploadCycle::doAutoResynchronize(const QVariantMap &userInfo)
{
    // The timer has fired, so watcher events may start passes again.
    fHoldWatcherUntilMs = 0;
    if (flags().startedUploadProcess()) {
        Log::line(QStringLiteral("Inside doAutoResynchronize - a process already in session????"));
        return;
    }
    // Without automatic rescans the watcher alone restarts an idle cycle;
    // while it cannot see every change, the timer does, or pictures would wait
    // unseen.
    const bool again = userInfo.contains(kAutoSynchronize) ? userInfo.value(kAutoSynchronize).toBool()
                                                           : Preferences::getDoAutoSynchronize()
                                                                 || !fWatcher->healthWarning().isEmpty();
    if (!again) {
        Log::line(QStringLiteral("Inside %1 => doAutoResynchronize:...  NO Need to autoResynchronize").arg(QLatin1String(kClass)));
        return;
    }
    Log::line(QStringLiteral("Inside %1 => doAutoResynchronize:...  Okay to start upload process again...").arg(QLatin1String(kClass)));
    // A refused start with nothing running or halted is scheduled again. retryRefusedStartLater
    // re-arms only when validation left a reason.
    if (!ibClickedOnSynchronizeAgain() && !flags().startedUploadProcess() && !flags().didHaltProcess())
        retryRefusedStartLater();
}

// ------------------------------------------------------------ status lines

void UploadCycle::ibUpdateFTPCallbackStatusTextField(const QString &text, bool isError)
{
    fView->setCallbackStatus(text, isError);
}

// This overload always shows the text in the normal, non-error colour.
void UploadCycle::ibUpdateFTPCallbackStatusTextField(const QString &text)
{
    fView->setCallbackStatus(text, false);
}

void UploadCycle::ibUpdateUploadStatusTextField(const QString &text)
{
    fView->setUploadStatus(text);
}

void UploadCycle::ibUpdateFileNameField(const QString &text)
{
    fView->setFileName(text);
}

void UploadCycle::postStatusInfoLater(const QString &status, int delayMs)
{
    // The status is posted from this object's thread after delayMs.
    onMainThread([status] {
        NotificationCenter::defaultCenter().post(kStatusInfo, {{kStatusKey, status}});
    }, delayMs);
}

// -------------------------------------------------- login and event name

void UploadCycle::getCurrentLoginInfo()
{
    // The current pair is passed to LoginSets, and what it returns replaces both fields together
    // under the lock.
    std::lock_guard locker(fFieldsMutex);
    const LoginSets::CurrentLogin login =
        LoginSets::getCurrentLoginInfo(PreferenceStore::standard(), {fCurUserName, fCurPassword});
    fCurUserName = login.userName;
    fCurPassword = login.password;
}

void UploadCycle::getUserEnteredEventName()
{
    std::lock_guard locker(fFieldsMutex);
    // The current optional name is passed in and replaced by the result; std::nullopt reaches
    // currentEventName as an empty string.
    fCurEventName = LoginSets::getUserEnteredEventName(PreferenceStore::standard(), fCurEventName);
}

QString UploadCycle::currentUserName() const
{
    std::lock_guard locker(fFieldsMutex);
    return fCurUserName;
}

QString UploadCycle::currentPassword() const
{
    std::lock_guard locker(fFieldsMutex);
    return fCurPassword;
}

QString UploadCycle::currentEventName() const
{
    std::lock_guard locker(fFieldsMutex);
    return fCurEventName.value_or(QString());
}

QString UploadCycle::rootFolder() const
{
    std::lock_guard locker(fFieldsMutex);
    return fRootFolder;
}

void UploadCycle::doWatchFolderInThread(const QString &folder)
{
    Log::line(QStringLiteral("Inside THREAD *********** %1 => doWatchFolderInThread:...").arg(QLatin1String(kClass)));
    if (fQuitting)
        return;
    // threadLock serialises this with handleNotification_WatcherStarted, which sets
    // fWatcherRunLoop.
    std::lock_guard locker(flags().threadLock());
    if (flags().isInWatchFolderInstaller()) {
        Log::line(QStringLiteral("ALREADY inside doWatchFolderInThread     EXITING THREAD...\n\n"));
        return;
    }
    // Set before the checks below, so the first caller is the installer even when it returns early
    // for a set run loop or an empty folder.
    flags().setIsInWatchFolderInstaller(true);
    if (fWatcherRunLoop) {
        Log::line(QStringLiteral("Returning.... fWatcherRunLoop ALREADY Setup....    EXITING THREAD...\n"));
        return;
    }
    Log::line(QStringLiteral("Inside %1 => doWatchFolderInThread:  Trying to setup fWatcherRunLoop...").arg(QLatin1String(kClass)));
    if (folder.isEmpty()) {
        Log::line(QStringLiteral("Passed NO Info to %1 => doWatchFolderInThread:...").arg(QLatin1String(kClass)));
        return;
    }
    // A false start is only logged; the retrigger timer still rescans.
    if (!fWatcher->start(folder))
        Log::line(QStringLiteral("Inside %1 => doWatchFolderInThread:... no watcher thread (quitting): the retrigger timer rescans [%2]")
                      .arg(QLatin1String(kClass), folder));
}

// The watch moves with the setting at once, so that a new source folder
// does not wait for the scan timer until the next launch.
void UploadCycle::handleSourceFolderSetting(const QString &key)
{
    // The destructor resets fWatcher while this connection still exists, and the null test covers
    // a change in that window. The call runs on the thread that changed the setting.
    if (fWatcher && key == QLatin1String("prefLocalSourceUploadFolder"))
        fWatcher->moveWatch(sourceFolderPreference());
}

// A source folder that is missing (a disk not plugged in yet, a share not
// mounted) is watched for, so that the first pass starts as soon as it is
// there rather than at the next timer.
void UploadCycle::watchMissingSourceFolder()
{
    const QString source = sourceFolderPreference();
    // Only a source that is set but missing is handed to the watch installer.
    if (!source.isEmpty() && !isExistingDirectory(source))
        doWatchFolderInThread(source);
}

void UploadCycle::prepareToQuit()
{
    Log::inside(kClass, "prepareToQuit");
    // Makes applicationOpenFile, retryRefusedStartLater, doSetupRetriggerTimer and
    // doWatchFolderInThread return early from now on.
    fQuitting = true;
    cancelRetriggerTimer();
    fWatcher->stop();
}

// ------------------------------------------------------------- handlers

void UploadCycle::handleNotification_PrepareUploadStart(const Notification &note)
{
    // A second start while uploading is dropped; otherwise the same userInfo goes on as
    // kUploadStart.
    if (flags().startedUploadProcess()) {
        Log::line(QStringLiteral("Inside %1 => handleNotification_PrepareUploadStart:... => An Upload Process Already in Progress...").arg(QLatin1String(kClass)));
        return;
    }
    NotificationCenter::defaultCenter().post(kUploadStart, note.userInfo, this);
}

void UploadCycle::handleNotification_UploadStart(const Notification &note)
{
    Log::inside(kClass, "handleNotification_UploadStart:");
    postStatusInfoLater(kStatusUploading);
    // This handler, not applicationOpenFile, marks a pass as running. The flag stays set until the
    // wait after the upload or CleanUpAfterCompleteLoop clears it.
    flags().setStartedUploadProcess(true);
    const QString item = note.userInfo.value(Keys::kLocalItem).toString();
    // Without kLocalItem both fields show an application error and the progress indicator is not
    // started.
    if (note.userInfo.contains(Keys::kLocalItem)) {
        ibUpdateFileNameField(item);
        ibUpdateUploadStatusTextField(QStringLiteral("Uploading..."));
        fView->setProgressRunning(true);
        // The preview shows kEdFileName, not the local item.
        if (Preferences::getPrefShowPreviewWhenUploading())
            fView->showPreview(note.userInfo.value(Keys::kEdFileName).toString());
    } else {
        ibUpdateFileNameField(QStringLiteral("< Application ERROR with handleNotification_UploadStart... >"));
        ibUpdateUploadStatusTextField(QStringLiteral("< Please contact Developer... >"));
        Log::line(QStringLiteral("Inside %1 => handleNotification_UploadStart:... the record has NO localItem").arg(QLatin1String(kClass)));
    }
}

void UploadCycle::handleNotification_UploadDone(const Notification &note)
{
    // Done reports from the high-res uploader do not stop progress or complete a pause.
    if (note.userInfo.value(Keys::kWhichUploader).toString().compare(Keys::kFromHighResUploader, Qt::CaseInsensitive) == 0)
        return;
    Log::inside(kClass, "handleNotification_UploadDone:");
    fView->setProgressRunning(false);
    fView->showPreview(QString());
    // A requested halt takes effect here, between pictures; the button and status follow 100 ms
    // later on this object's thread.
    if (flags().wantsToHaltProcess()) {
        flags().setDidHaltProcess(true);
        onMainThread([this] {
            fView->setPauseButton(QStringLiteral("Resume"), true);
            NotificationCenter::defaultCenter().post(kStatusInfo, {{kStatusKey, kStatusPaused}});
        }, 100);
    }
}

void UploadCycle::handleNotification_CleanUpAfterUpload(const Notification &note)
{
    Log::inside(kClass, "handleNotification_CleanUpAfterUpload:");
    const QVariantMap record = note.userInfo;
    // When detach returns false the wait never runs, so the running flag is cleared here instead;
    // otherwise the waiting thread clears it at its end.
    if (!ThreadRegistry::shared().detach(QStringLiteral("doWaitBeforeNextJobInThread"),
                                         [this, record] { doWaitBeforeNextJobInThread(record); }))
        flags().setStartedUploadProcess(false);
}

void UploadCycle::handleNotification_CleanUpAfterCompleteLoop(const Notification &)
{
    Log::inside(kClass, "handleNotification_CleanUpAfterCompleteLoop:");
    // Ends a pass without the after-upload wait; nothing here re-arms the timer.
    flags().setStartedUploadProcess(false);
}

void UploadCycle::handleNotification_Retrigger(const Notification &)
{
    Log::line(QStringLiteral("Inside %1 => handleNotification_Retrigger:... NOT DOING ANYTHING....").arg(QLatin1String(kClass)));
}

void UploadCycle::handleNotification_WatcherStarted(const Notification &note)
{
    Log::inside(kClass, "handleNotification_WatcherStarted:");
    std::lock_guard locker(flags().threadLock());
    // Without kRunLoopKey the run loop stays unset and doWatchFolderInThread may still proceed
    // past its run-loop test.
    if (!note.userInfo.contains(kRunLoopKey)) {
        Log::line(QStringLiteral("Unable to SET fWatcherRunLoop???"));
        return;
    }
    Log::line(QStringLiteral("SETTING UP fWatcherRunLoop..."));
    // The handle is stored as an integer; while it is set, doWatchFolderInThread returns before
    // starting a watcher.
    fWatcherRunLoop = note.userInfo.value(kRunLoopKey).value<quintptr>();
}

void UploadCycle::handleNotification_WatcherItemChanged(const Notification &)
{
    Log::inside(kClass, "handleNotification_WatcherItemChanged:");
    // Read once, so the test and the logged time use the same value. Events during the hold are
    // dropped, not queued, and the retrigger timer starts the next pass.
    const qint64 holdUntil = fHoldWatcherUntilMs;
    if (holdUntil > QDateTime::currentMSecsSinceEpoch()) {
        Log::line(QStringLiteral("Inside %1 => handleNotification_WatcherItemChanged:... waiting after a failed upload "
                                 "until %2: the retrigger timer starts the next pass")
                      .arg(QLatin1String(kClass), QDateTime::fromMSecsSinceEpoch(holdUntil).toString(QStringLiteral("HH:mm:ss"))));
        return;
    }
    // Otherwise a pass is started through the polling thread, which waits for any open-file claim
    // to end.
    openFileOnMainThread();
}

void UploadCycle::handleNotification_UploadProcessPaused(const Notification &)
{
    Log::inside(kClass, "handleNotification_UploadProcessPaused:");
    // Reached after the halt that ibClickedOnOpenPref waited for; the panel opens on this object's
    // thread.
    onMainThread([this] { openPreferencesPanel(); });
}

void UploadCycle::handleNotification_UpdateProgressWindow(const Notification &note)
{
    const QVariantMap &info = note.userInfo;
    // Each key is optional and updates only its own field; the callback text always uses the
    // normal colour.
    if (info.contains(kCallbackStatusField))
        ibUpdateFTPCallbackStatusTextField(info.value(kCallbackStatusField).toString());
    if (info.contains(kUploadNameField))
        ibUpdateFileNameField(info.value(kUploadNameField).toString());
    if (info.contains(kUploadFileStatusField))
        ibUpdateUploadStatusTextField(info.value(kUploadFileStatusField).toString());
}
