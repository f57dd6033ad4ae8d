#pragma once

#include "log/ZALogFileManager.h"
#include "platform/PostedWork.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class AppController;
class ConsoleCleanupProgress;
class ConsoleShell;
class ConsoleOrderProgress;
class ConsoleStatusView;
class SignalWatcher;

// ardo-veridevuzare --headless: the upload cycle with no window. Status lines
// go to the console; SIGINT and SIGTERM quit in order. With --until-idle the
// program ends when a pass finds nothing ready, when the cycle stops on an
// "ERROR" reply, or when one picture has failed --max-failures times in a
// row; its exit status says whether pictures were left in the source folder.
// Status 0 means the source folder was read completely and holds nothing
// but hidden files and empty folders. The launch and the quit are the
// application's own (AppController), without the windows; a second launch
// asks the running station to come forward and ends with status 3.
class HeadlessRunner : public QObject
{
    Q_OBJECT
public:
    struct Options {
        bool startNow = false;
        bool untilIdle = false;
        int maxFailures = 3;
        bool fromCrashAgent = false; // "-fromcrashagent": started by the crash-restart agent
        QStringList documents;       // folders to open (the crash agent hands over its own file)
    };

    // Parses the options after "--headless"; answers an error text or an
    // empty string. Arguments that are no option are documents.
    static QString parse(const QStringList &arguments, Options &options);
    static QString usage();

    // arguments: the program's arguments after its name, as given.
    HeadlessRunner(const Options &options, const QStringList &arguments, QObject *parent = nullptr);
    ~HeadlessRunner() override;

    // Runs the event loop; answers the exit status.
    int exec();

    // Exit statuses.
    static constexpr int kAllUploaded = 0;
    static constexpr int kPicturesLeft = 1;
    static constexpr int kCannotStart = 3; // another instance runs (asked to come forward), or the folders are not valid
    static constexpr int kSourceUnreadable = 4; // a folder or picture of the source could not be read

private:
    int standBy();
    void sayWhatRuns();
    void sayWhereTheLogGoes(const ZALogFileManager::Setup &setup);
    void observeForUntilIdle();
    void quit(int status, const QString &why);
    void onPassEnded(const QVariantMap &summary);
    void onUploadDone(const QVariantMap &record);
    void onUploadFail(const QVariantMap &record);

    Options fOptions;
    QStringList fArguments;
    std::unique_ptr<ConsoleStatusView> fView;
    // Work from the cycle's threads, run on this object's thread in order.
    PostedWork *fPosted = new PostedWork(this);
    std::unique_ptr<ConsoleShell> fShell;
    std::unique_ptr<ConsoleCleanupProgress> fCleanupProgress;
    std::unique_ptr<ConsoleOrderProgress> fHiResProgress;
    std::unique_ptr<ConsoleOrderProgress> fDownloadProgress;
    std::unique_ptr<AppController> fController;
    std::unique_ptr<SignalWatcher> fSignals;
    QHash<QString, int> fFailures;
    bool fSawCleanUp = false;
    std::atomic<int> fSettlingPasses{0};
    static constexpr int kMaxSettlingPasses = 12;
    int fExitStatus = 0;
    bool fQuitting = false;
};
