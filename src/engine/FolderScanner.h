#pragma once

#include "engine/CandidateChecker.h"
#include "engine/ClientNameRule.h"
#include "engine/OrphanMovies.h"
#include "engine/ScanProbeCache.h"
#include "engine/ScanSettings.h"
#include "platform/NotificationCenter.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class PendingMoves;
class ScanHost;
class UploadLedgerRecorder;

// One pass over the source folder: picks the single next picture that may be
// uploaded now and hands it on with "PrepareUploadStartNotification", or,
// when nothing is ready, ends the loop ("CleanUpAfterCompleteLoop"), starts
// the folder watcher and arms the retrigger timer. Scans run on their own
// threads, one at a time: a scan asked for while one runs only raises the
// rescan counter, and the running scan starts one fresh pass when it ends.
// A pass that ends without an item says why, in the status line and in
// "ScanPassEndedNotification": nothing there, pictures waiting (and for
// what), files that could not be read, or a setting that is missing.
class FolderScanner
{
public:
    // What preparing the chosen item came to.
    struct Preparation {
        enum class Kind { Ready, NothingReady, ChangedUnderScan } kind = Kind::NothingReady;
        QString clientName;
        QVariantMap record;
    };
    // What the last getNextItemInList found besides its choice.
    struct PassReport {
        QString listingError;         // the source folder itself could not be read
        qsizetype pictures = 0;
        qsizetype otherFiles = 0;     // movies and files of other types
        QStringList errors;           // subfolders and pictures that could not be read
        CandidateChecker::PassNotes notes;
        int unmoved = 0;              // uploaded, waiting only for their move
        QString unmovedReason;
    };

    // pendingMoves may be null (a dry run neither retries nor skips moves).
    explicit FolderScanner(ScanHost &host, PendingMoves *pendingMoves = nullptr);
    // Waits for the scans it started.
    ~FolderScanner();
    FolderScanner(const FolderScanner &) = delete;
    FolderScanner &operator=(const FolderScanner &) = delete;

    // Where a picture set aside for its name is recorded (none: nowhere).
    void setLedger(UploadLedgerRecorder *ledger) { fLedger = ledger; }

    // Observes "ScanFolderNotification" on the default notification center.
    void startObserving();
    void stopObserving();

    void handleNotification_ScanFolder(const Notification &note);
    void scanFolderOnMainThread(const Notification &note);

    // The item path of the next qualifying picture, read from the disk anew.
    std::optional<QString> getNextItemInList(const QVariantMap &request);
    // Everything between choosing the item and posting it: the second look at
    // its metadata, its type, client name, existence and capture date, and
    // the record. request gets "userEnteredClientName".
    Preparation prepareItem(QVariantMap &request, const QString &itemPath);

    // A dry run reports names with a bad character instead of moving them,
    // and moves no movie left behind.
    void setDryRun(bool dryRun) { fDryRun = dryRun; }
    // The names with a bad character met by the last getNextItemInList.
    QStringList badNamesSeen() const;
    PassReport lastPass() const;

    // Runs just before a pass gives up its scanning mark (tests use it to
    // ask for another scan at exactly that moment).
    void setBeforeEndScanHook(std::function<void()> hook) { fBeforeEndScan = std::move(hook); }

    bool doVoltara() const { return fClientNames.doVoltara(); }
    ScanProbeCache &probeCache() { return fProbeCache; }

private:
    void runScan(const Notification &note);
    bool beginScan();
    void endScan();
    void idleEnding(const Notification &note, const QString &rootFolder);
    void stopForMissingSetting(const QString &reason);
    void showNewRootItems(const QStringList &rootItems);
    void postPassEnded(const QVariantMap &summary);
    QVariantMap summaryOf(const PassReport &pass, const QString &reason) const;
    static QString idleDetail(const PassReport &pass, bool *isError);
    void handleBadName(const QVariantMap &item);
    // The controller as the object of the notifications the scan posts.
    const void *sender() const;
    static std::optional<QString> missingSetting(const QVariantMap &request);

    ScanHost &fHost;
    PendingMoves *fPendingMoves;
    UploadLedgerRecorder *fLedger = nullptr;
    ClientNameRule fClientNames;
    ScanProbeCache fProbeCache;
    OrphanMovies fOrphanMovies;
    bool fDryRun = false;
    bool fObserving = false;
    std::function<void()> fBeforeEndScan;

    mutable std::mutex fMutex;
    std::condition_variable fScansEnded;
    int fActiveScans = 0;
    QStringList fBadNames;
    PassReport fLastPass;
    QSet<QString> fRootItemsShown; // each is shown once, not at every pass
};
