#pragma once

#include "engine/ClientNameRule.h"
#include "engine/ScanProbeCache.h"
#include "engine/ScanSettings.h"
#include "platform/NotificationCenter.h"

#include <QMutex>
#include <QStringList>
#include <QVariantMap>
#include <QWaitCondition>

#include <optional>

class ScanHost;

// One pass over the source folder: picks the single next picture that may be
// uploaded now and hands it on with "PrepareUploadStartNotification", or,
// when nothing is ready, ends the loop ("CleanUpAfterCompleteLoop"), starts
// the folder watcher and arms the retrigger timer. Scans run on their own
// threads, one at a time: a scan asked for while one runs only raises the
// rescan counter, and the running scan starts one fresh pass when it ends.
class FolderScanner
{
public:
    // What preparing the chosen item came to.
    struct Preparation {
        enum class Kind { Ready, NothingReady, ChangedUnderScan } kind = Kind::NothingReady;
        QString clientName;
        QVariantMap record;
    };

    explicit FolderScanner(ScanHost &host);
    // Waits for the scans it started.
    ~FolderScanner();
    FolderScanner(const FolderScanner &) = delete;
    FolderScanner &operator=(const FolderScanner &) = delete;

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

    // A dry run reports names with a bad character instead of moving them.
    void setDryRun(bool dryRun) { fDryRun = dryRun; }
    // The names with a bad character met by the last getNextItemInList.
    QStringList badNamesSeen() const;

    bool doVoltara() const { return fClientNames.doVoltara(); }
    ScanProbeCache &probeCache() { return fProbeCache; }

private:
    void runScan(const Notification &note);
    bool beginScan();
    void endScan();
    void idleEnding(const Notification &note, const QString &rootFolder);
    void handleBadName(const QVariantMap &item);
    // The controller as the object of the notifications the scan posts.
    const void *sender() const;
    static std::optional<QVariantMap> validatedRequest(const QVariantMap &userInfo);

    ScanHost &fHost;
    ClientNameRule fClientNames;
    ScanProbeCache fProbeCache;
    bool fDryRun = false;
    bool fObserving = false;

    mutable QMutex fMutex;
    QWaitCondition fScansEnded;
    int fActiveScans = 0;
    QStringList fBadNames;
};
