#include "HeadlessRunner.h"

#include "app/AppController.h"
#include "app/ConsoleCleanupProgress.h"
#include "app/ConsoleStatusView.h"
#include "config/Preferences.h"
#include "engine/CycleNotifications.h"
#include "log/MessageLog.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTextStream>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

namespace {
void say(const QString &text)
{
    QTextStream(stdout) << text << Qt::endl;
}
} // namespace

QString HeadlessRunner::usage()
{
    return QStringLiteral(
        "Usage: ardo-veridevuzare --headless [--start-now] [--until-idle] [--max-failures N]\n\n"
        "Runs the upload cycle with no window; status lines go to the standard output.\n"
        "While idle it watches the source folder and every folder below it: a new\n"
        "picture starts a pass about a second later; the scan timer stays as a fallback.\n"
        "  --start-now        start a pass at once (otherwise the automatic start of\n"
        "                     prefAutoStartUploadAtStartup applies, after 10 or 30 seconds)\n"
        "  --until-idle       quit when a pass finds nothing ready, when the cycle stops on\n"
        "                     an ERROR reply, or when one picture failed N times in a row;\n"
        "                     exit status 0 when the source folder is empty, 1 when files\n"
        "                     were left behind or a setting is missing, 3 when the folders\n"
        "                     are not usable, 4 when the source folder could not be read\n"
        "  --max-failures N   with --until-idle, failures of one picture before giving up (3)\n"
        "SIGINT or SIGTERM quits in order: the upload in flight ends or is cancelled and\n"
        "stays in the source folder.\n");
}

QString HeadlessRunner::parse(const QStringList &arguments, Options &options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--start-now")) {
            options.startNow = true;
        } else if (a == QLatin1String("--until-idle")) {
            options.untilIdle = true;
        } else if (a == QLatin1String("--max-failures")) {
            bool ok = false;
            options.maxFailures = i + 1 < arguments.size() ? arguments.at(++i).toInt(&ok) : 0;
            if (!ok || options.maxFailures < 1)
                return QStringLiteral("--max-failures takes a whole number of at least 1");
        } else {
            return QStringLiteral("unknown option '%1'").arg(a);
        }
    }
    return QString();
}

HeadlessRunner::HeadlessRunner(const Options &options, QObject *parent)
    : QObject(parent), fOptions(options)
{
}

HeadlessRunner::~HeadlessRunner()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    fController.reset();
}

bool HeadlessRunner::acquireInstanceLock()
{
    // Two uploaders on one source folder would upload pictures twice and race
    // each other's moves: one instance per user.
    const QString folder = QDir::homePath() + QStringLiteral("/Library/Caches/") + Bundle::mainBundle().identifier();
    QDir().mkpath(folder);
    fLock = std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"));
    fLock->setStaleLockTime(0);
    if (fLock->tryLock(100))
        return true;
    qint64 pid = 0;
    QString host, app;
    fLock->getLockInfo(&pid, &host, &app);
    QTextStream(stderr) << "ardo-veridevuzare: another instance is already running (pid " << pid
                        << "); quit it first\n";
    Log::line(QStringLiteral("Inside HeadlessRunner => acquireInstanceLock...Another Instance of this app is already running..."));
    return false;
}

int HeadlessRunner::exec()
{
    if (!acquireInstanceLock())
        return kCannotStart;
    AppController::initialize();
    const ZALogFileManager::Setup log = AppController::setupLogging();
    fView = std::make_unique<ConsoleStatusView>();
    fCleanupProgress = std::make_unique<ConsoleCleanupProgress>(fView.get());
    fController = std::make_unique<AppController>(fView.get());
    fController->setCleanupProgress(fCleanupProgress.get());
    connect(fController.get(), &AppController::quitFinished, this, [this] {
        QCoreApplication::exit(fExitStatus);
    });
    fSignals = std::make_unique<SignalWatcher>();
    connect(fSignals.get(), &SignalWatcher::quitRequested, this, [this](int number) {
        quit(128 + number, QStringLiteral("signal %1 received: quitting").arg(number));
    });
    if (fOptions.untilIdle)
        observeForUntilIdle();

    say(QStringLiteral("%1 %2 headless: source [%3] mirror [%4]")
            .arg(Bundle::mainBundle().name(), Bundle::mainBundle().shortVersion(),
                 Preferences::getLocalSourceUploadFolder(), Preferences::getLocalMasterMirrorSiteFolder()));
    sayWhereTheLogGoes(log);
    fController->applicationWillFinishLaunching();
    fController->applicationDidFinishLaunching(!fOptions.startNow);
    if (fOptions.startNow)
        QMetaObject::invokeMethod(this, [this] {
            if (!fController->startNow() && fOptions.untilIdle)
                quit(kCannotStart, QStringLiteral("the start was refused: check the source and mirror folders (the reason is above)"));
        }, Qt::QueuedConnection);
    return QCoreApplication::exec();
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

void HeadlessRunner::observeForUntilIdle()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Posted on the scan thread; the decision is taken on the main thread.
    center.addObserver(this, kScanPassEnded, [this](const Notification &n) {
        const QVariantMap summary = n.userInfo;
        QMetaObject::invokeMethod(this, [this, summary] { onPassEnded(summary); }, Qt::QueuedConnection);
    });
    center.addObserver(this, kCleanUpAfterUpload, [this](const Notification &) { fSawCleanUp = true; });
    center.addObserver(this, kUploadFail, [this](const Notification &n) { onUploadFail(n.userInfo); });
    center.addObserver(this, kUploadSuccess, [this](const Notification &n) {
        fFailures.remove(n.userInfo.value(Keys::kLocalItem).toString());
        fSettlingPasses = 0;
    });
    // Observed after the request controller's own handler, so it runs once
    // the outcome handlers are through with the record.
    center.addObserver(this, kUploadDone, [this](const Notification &n) { onUploadDone(n.userInfo); });
}

void HeadlessRunner::onUploadFail(const QVariantMap &record)
{
    const QString item = record.value(Keys::kLocalItem).toString();
    const int failures = ++fFailures[item];
    if (failures >= fOptions.maxFailures && QFileInfo::exists(record.value(Keys::kLocalRootFolder).toString() + item))
        QMetaObject::invokeMethod(this, [this, item, failures] {
            quit(kPicturesLeft, QStringLiteral("[%1] failed %2 times in a row; it stays in the source folder for a later retry").arg(item).arg(failures));
        }, Qt::QueuedConnection);
}

void HeadlessRunner::onUploadDone(const QVariantMap &record)
{
    if (record.value(Keys::kWhichUploader).toString().compare(Keys::kFromHighResUploader, Qt::CaseInsensitive) == 0)
        return;
    const bool stopped = !fSawCleanUp;
    fSawCleanUp = false;
    if (stopped)
        QMetaObject::invokeMethod(this, [this] {
            quit(kPicturesLeft, QStringLiteral("the service answered ERROR and continuing after it is off: the cycle stopped"));
        }, Qt::QueuedConnection);
}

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
    if (pictures == 0 && others == 0) {
        quit(kAllUploaded, QStringLiteral("nothing left in the source folder"));
        return;
    }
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

void HeadlessRunner::quit(int status, const QString &why)
{
    if (fQuitting)
        return;
    fQuitting = true;
    fExitStatus = status;
    say(QStringLiteral("quitting: %1").arg(why));
    Log::line(QStringLiteral("Inside HeadlessRunner => quit...%1").arg(why));
    MessageLog::LogMessage(QStringLiteral("quitting: %1").arg(why));
    fController->applicationWillTerminate(30000);
}
