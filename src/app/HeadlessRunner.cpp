#include "HeadlessRunner.h"

#include "app/AppController.h"
#include "app/ConsoleCleanupProgress.h"
#include "app/ConsoleOrderProgress.h"
#include "app/ConsoleShell.h"
#include "app/ConsoleStatusView.h"
#include "app/CrashAgentStandby.h"
#include "app/CrashLaunchAgent.h"
#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "log/MessageLog.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Bundle.h"
#include "platform/FrontProgram.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

namespace {
void say(const QString &text)
{
    // A fresh stream per call, ended with endl, so each status line is flushed at once even when
    // the standard output is a pipe.
    QTextStream(stdout) << text << Qt::endl;
}
} // namespace

QString HeadlessRunner::usage()
{
    return QStringLiteral(
        "Usage: ardo-veridevuzare --headless [--start-now] [--until-idle] [--max-failures N] [FOLDER]\n\n"
        "Runs the upload cycle with no window; status lines go to the standard output.\n"
        "While idle it watches the source folder and every folder below it: a new\n"
        "picture starts a pass about a second later; the scan timer stays as a fallback.\n"
        "One station runs per user: a second launch asks the running one to come forward\n"
        "(handing it FOLDER to upload from) and ends with status 3.\n"
        "  --start-now        start a pass at once (otherwise the automatic start of\n"
        "                     prefAutoStartUploadAtStartup applies, after 10 or 30 seconds)\n"
        "  --until-idle       quit when a pass finds nothing ready, when the cycle stops on\n"
        "                     an ERROR reply, or when one picture failed N times in a row;\n"
        "                     exit status 0 when the source folder is empty, 1 when files\n"
        "                     were left behind or a setting is missing, 3 when the folders\n"
        "                     are not usable, 4 when the source folder could not be read\n"
        "  --max-failures N   with --until-idle, failures of one picture before giving up (3)\n"
        "  FOLDER             start a pass over this folder at once (the source folder of the\n"
        "                     settings stays what it is)\n"
        "SIGINT or SIGTERM quits in order: the upload in flight ends or is cancelled and\n"
        "stays in the source folder. The station relaunches itself daily at 06:27\n"
        "(and on 'ardo-veridevuzare relaunch'); -fromcrashagent marks a start by the\n"
        "crash-restart agent (prefInstallLaunchCtlForCrash).\n");
}

// Options accumulate into the caller's struct, and parsing stops at the first bad argument,
// leaving the struct partly filled. Any argument without a leading dash is a document. The check
// for that comes before "--max-failures", but the value following "--max-failures" is always
// consumed through ++i, even when it starts with a dash.
QString HeadlessRunner::parse(const QStringList &arguments, Options &options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--start-now")) {
            options.startNow = true;
        } else if (a == QLatin1String("--until-idle")) {
            options.untilIdle = true;
        } else if (a == QLatin1String("-fromcrashagent")) {
            options.fromCrashAgent = true;
        } else if (!a.startsWith(QLatin1Char('-'))) {
            options.documents << a;
        } else if (a == QLatin1String("--max-failures")) {
            bool ok = false;
            // A missing value gives 0 with ok false. Examples: "--max-failures" as the last
            // argument is an error; "--max-failures -2" reads -2, which is below 1 and is an
            // error; "--max-failures 5" sets 5.
            options.maxFailures = i + 1 < arguments.size() ? arguments.at(++i).toInt(&ok) : 0;
            if (!ok || options.maxFailures < 1)
                return QStringLiteral("--max-failures takes a whole number of at least 1");
        } else {
            return QStringLiteral("unknown option '%1'").arg(a);
        }
    }
    return QString();
}

HeadlessRunner::HeadlessRunner(const Options &options, const QStringList &arguments, QObject *parent)
    : QObject(parent), fOptions(options), fArguments(arguments)
{
}

// Observers are removed first, so no notification handler can reach a runner being destroyed. The
// controller is then destroyed while the view, shell and progress objects it was handed still
// exist.
HeadlessRunner::~HeadlessRunner()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    fController.reset();
}

// The console objects come first because the controller is built with their pointers. The
// connections are made before launch so that they are in place when launch runs.
int HeadlessRunner::exec()
{
    fView = std::make_unique<ConsoleStatusView>();
    fShell = std::make_unique<ConsoleShell>(fView.get());
    fCleanupProgress = std::make_unique<ConsoleCleanupProgress>(fView.get());
    fController = std::make_unique<AppController>(fView.get(), fShell.get());
    fController->setCleanupProgress(fCleanupProgress.get());
    fController->setLaunchOptions({fArguments, fOptions.documents, fOptions.fromCrashAgent, fOptions.startNow});
    connect(fController.get(), &AppController::initialized, this, &HeadlessRunner::sayWhatRuns);
    fHiResProgress = std::make_unique<ConsoleOrderProgress>(fView.get(), QStringLiteral("hi-res"));
    fDownloadProgress = std::make_unique<ConsoleOrderProgress>(fView.get(), QStringLiteral("downloads"));
    fController->setOrderProgress(fHiResProgress.get(), fDownloadProgress.get());
    connect(fController.get(), &AppController::quitFinished, this, [this] {
        if (fController->isRelaunching())
            say(QStringLiteral("relaunching: the station starts again once this process has ended"));
        // exit makes QCoreApplication::exec below return fExitStatus, which quit or the signal
        // handler set beforehand.
        QCoreApplication::exit(fExitStatus);
    });
    fSignals = std::make_unique<SignalWatcher>();
    // Repeated signals, and signals arriving while any quit is already under way, are ignored. The
    // status follows the shell convention of 128 plus the signal number: SIGINT (2) gives 130,
    // SIGTERM (15) gives 143.
    connect(fSignals.get(), &SignalWatcher::quitRequested, this, [this](int number) {
        if (fQuitting || fController->isQuitting())
            return;
        fQuitting = true;
        fExitStatus = 128 + number;
        say(QStringLiteral("quitting: signal %1 received: quitting").arg(number));
        Log::line(QStringLiteral("Inside HeadlessRunner => quit...signal %1 received").arg(number));
        fController->ibClickedOnQuit();
    });
    // Only Launched enters the event loop. StandBy waits in this process instead, and HandedOver
    // or Refused end at once with status 3.
    switch (fController->launch()) {
    case AppController::LaunchOutcome::Launched:
        break;
    case AppController::LaunchOutcome::StandBy:
        return standBy();
    case AppController::LaunchOutcome::HandedOver:
    case AppController::LaunchOutcome::Refused:
        return kCannotStart;
    }
    // After the launch: the request controller, made by the launch, must
    // observe the outcome of an upload before the batch run does.
    if (fOptions.untilIdle)
        observeForUntilIdle();
    // The start is posted so that it runs once the event loop is running. A refused start ends the
    // run (status 3) only with --until-idle; otherwise the station stays up, idle.
    if (fOptions.startNow)
        fPosted->post([this] {
            if (!fController->startNow() && fOptions.untilIdle)
                quit(kCannotStart, QStringLiteral("the start was refused: check the source and mirror folders (the reason is above)"));
        });
    return QCoreApplication::exec();
}

// The signal watcher, whose handler asks the controller to quit, is destroyed first; the
// stand-by's own exec result becomes the exit status.
int HeadlessRunner::standBy()
{
    // Nothing of the station runs in this process: it only waits.
    fSignals.reset();
    CrashAgentStandby standby(FrontProgram::filePath(), fArguments,
                              CrashLaunchAgent::pathToCrashLaunchAgentPlist());
    return standby.exec();
}

void HeadlessRunner::sayWhatRuns()
{
    say(QStringLiteral("%1 %2 headless: source [%3] mirror [%4]")
            .arg(Bundle::mainBundle().name(), Bundle::mainBundle().shortVersion(),
                 Preferences::getLocalSourceUploadFolder(), Preferences::getLocalMasterMirrorSiteFolder()));
    sayWhereTheLogGoes(fController->logSetup());
}

void HeadlessRunner::sayWhereTheLogGoes(const ZALogFileManager::Setup &setup)
{
    // With the log in a file, the console shows only the status lines: it
    // must say where the rest is, and why when the file could not be used.
    if (setup.redirected)
        say(QStringLiteral("log: %1").arg(setup.path));
    else if (!setup.problem.isEmpty())
        fView->printLine(QStringLiteral("status"), QStringLiteral("the daily log is not used (%1): log lines go to the "
                                                                  "standard error").arg(setup.problem), true);
}

// The handlers share fFailures, fSawCleanUp and fSettlingPasses. Every decision to end goes
// through quit.
void HeadlessRunner::observeForUntilIdle()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Posted on the scan thread; the decision is taken on the main thread.
    center.addObserver(this, kScanPassEnded, [this](const Notification &n) {
        const QVariantMap summary = n.userInfo;
        fPosted->post([this, summary] { onPassEnded(summary); });
    });
    // The flag is set here by the clean-up notification, and read and reset by onUploadDone for
    // the same upload.
    center.addObserver(this, kCleanUpAfterUpload, [this](const Notification &) { fSawCleanUp = true; });
    center.addObserver(this, kUploadFail, [this](const Notification &n) { onUploadFail(n.userInfo); });
    // A success clears that picture's count, so failures only add up while they are consecutive;
    // it also restarts the count of settling passes.
    center.addObserver(this, kUploadSuccess, [this](const Notification &n) {
        fFailures.remove(n.userInfo.value(Keys::kLocalItem).toString());
        fSettlingPasses = 0;
    });
    // Observed after the request controller's own handler, so it runs once
    // the outcome handlers are through with the record.
    center.addObserver(this, kUploadDone, [this](const Notification &n) { onUploadDone(n.userInfo); });
}

// Failures are counted per item path. The run ends only if the file still exists at root plus
// item, so a picture that has already left does not stop it. For example, with the default of 3,
// the third failure in a row of a picture that is still present posts a quit with status 1.
void HeadlessRunner::onUploadFail(const QVariantMap &record)
{
    const QString item = record.value(Keys::kLocalItem).toString();
    const int failures = ++fFailures[item];
    if (failures >= fOptions.maxFailures && QFileInfo::exists(record.value(Keys::kLocalRootFolder).toString() + item))
        fPosted->post([this, item, failures] {
            quit(kPicturesLeft, QStringLiteral("[%1] failed %2 times in a row; it stays in the source folder for a later retry").arg(item).arg(failures));
        });
}

void HeadlessRunner::onUploadDone(const QVariantMap &record)
{
    // Outcomes of the hi-res uploader are not judged here.
    if (record.value(Keys::kWhichUploader).toString().compare(Keys::kFromHighResUploader, Qt::CaseInsensitive) == 0)
        return;
    const bool stopped = !fSawCleanUp;
    // The flag is cleared on every completed upload, so each upload is judged only by whether its
    // own clean-up came in before it was done.
    fSawCleanUp = false;
    if (!stopped)
        return;
    // Only a refusal (a 4xx other than 408 and 429) or an ERROR reply stops the cycle.
    const qint64 code = record.value(Keys::kHttpStatusCode).toLongLong();
    // A status from 400 to 499 is reported as a refusal; anything else, including a missing code,
    // read as 0, is reported as an ERROR reply. For example, 401 gives the refusal text and 0
    // gives the ERROR text; both end with status 1.
    const QString why = code >= 400 && code <= 499
                            ? QStringLiteral("the service refused several pictures in a row with HTTP %1: the cycle "
                                             "paused; check the service address and the login").arg(code)
                            : QStringLiteral("the service answered ERROR and continuing after it is off: the cycle stopped");
    fPosted->post([this, why] { quit(kPicturesLeft, why); });
}

// The tests run in order: a stopped pass (3 if the start was refused, otherwise 1), then read
// errors (4), then settling, then what is left. A pass with read errors never counts as empty.
void HeadlessRunner::onPassEnded(const QVariantMap &summary)
{
    const QString reason = summary.value(kPassReason).toString();
    if (summary.value(kPassStopped).toBool()) {
        if (summary.value(kPassStartRefused).toBool())
            quit(kCannotStart, QStringLiteral("the start was refused: %1").arg(reason));
        else
            quit(kPicturesLeft, QStringLiteral("the pass could not run: %1").arg(reason));
        return;
    }
    const QStringList errors = summary.value(kPassErrors).toStringList();
    if (!errors.isEmpty()) {
        quit(kSourceUnreadable, QStringLiteral("the source folder could not be read completely (%1 error(s)), so it "
                                               "is not known to be empty: %2").arg(errors.size()).arg(errors.first()));
        return;
    }
    // A picture that is whole and only waits to stop changing is taken by
    // the next pass, a few seconds from now; one that never stops changing
    // must not keep the run alive for ever.
    if (summary.value(kPassSettling).toBool() && ++fSettlingPasses <= kMaxSettlingPasses)
        return;
    fSettlingPasses = 0;
    const int pictures = summary.value(kPassPicturesLeft).toInt();
    const int others = summary.value(kPassOtherFilesLeft).toInt();
    const int unmoved = summary.value(kPassUnmoved).toInt();
    // Status 0 only when both pictures and other files number zero.
    if (pictures == 0 && others == 0) {
        quit(kAllUploaded, QStringLiteral("nothing left in the source folder"));
        return;
    }
    // For example, 5 pictures with 2 unmoved and 1 other file give "2 uploaded picture(s)…, 3
    // picture(s) not ready…, 1 movie(s)…", followed on a new line by the pass's reason if it has
    // one, and status 1.
    QStringList left;
    if (unmoved > 0)
        left << QStringLiteral("%1 uploaded picture(s) that could not be moved out of it").arg(unmoved);
    if (pictures > unmoved)
        left << QStringLiteral("%1 picture(s) not ready or not uploadable").arg(pictures - unmoved);
    if (others > 0)
        left << QStringLiteral("%1 movie(s) or other file(s) that are not uploaded on their own").arg(others);
    quit(kPicturesLeft, QStringLiteral("the source folder still holds %1%2")
                            .arg(left.join(QStringLiteral(", ")),
                                 reason.isEmpty() ? QString() : QStringLiteral("\n") + reason));
}

// Only the first call counts: its status is kept and the reason goes to the console, the debug log
// and the message log. The process then exits with that status when the controller emits
// quitFinished.
void HeadlessRunner::quit(int status, const QString &why)
{
    if (fQuitting)
        return;
    fQuitting = true;
    fExitStatus = status;
    say(QStringLiteral("quitting: %1").arg(why));
    Log::line(QStringLiteral("Inside HeadlessRunner => quit...%1").arg(why));
    MessageLog::LogMessage(QStringLiteral("quitting: %1").arg(why));
    fController->terminate();
}
