/*
 * Runs one scan pass per "ScanFolder" notification. handleNotification_ScanFolder counts the scan
 * in fActiveScans and runs scanFolderOnMainThread on a thread detached through ThreadRegistry.
 * beginScan takes the shared CycleFlags scanning mark, or turns the request into a rescan request.
 * runScan then calls getNextItemInList, which stores its PassReport in fLastPass, and prepareItem,
 * and it ends either by posting the prepared record or through idleEnding. endScan clears the mark
 * and starts a fresh pass through the host when a rescan was asked for meanwhile. fMutex guards
 * fActiveScans, fBadNames, fLastPass and fRootItemsShown, and the destructor waits on fScansEnded
 * until no detached scan is left.
 */
#include "FolderScanner.h"

#include "config/Preferences.h"
#include "engine/BadItemMover.h"
#include "engine/CandidateChecker.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/PendingMoves.h"
#include "engine/RemainingCountBroadcaster.h"
#include "engine/ScanHost.h"
#include "engine/SourceFolderListing.h"
#include "engine/UploadItemRecord.h"
#include "engine/UploadLedgerRecorder.h"
#include "files/FileStamp.h"
#include "files/ItemPath.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/ItemDate.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"
#include "platform/ThreadRegistry.h"

#include <QFileInfo>

#include <cmath>
#include <mutex>

namespace K = UploadItemInfoKeys;
using namespace CycleNotifications;

namespace {
const char kClass[] = "FolderScanner";
} // namespace

FolderScanner::FolderScanner(ScanHost &host, PendingMoves *pendingMoves) : fHost(host), fPendingMoves(pendingMoves)
{
}

FolderScanner::~FolderScanner()
{
    // Observation stops first, so that no new scan is counted. The wait then blocks until each
    // detached run lambda has decremented fActiveScans, because those lambdas capture this.
    stopObserving();
    std::unique_lock locker(fMutex);
    fScansEnded.wait(locker, [this] { return fActiveScans == 0; });
}

void FolderScanner::startObserving()
{
    // fObserving keeps the registration single, so repeated calls do nothing.
    if (fObserving)
        return;
    fObserving = true;
    NotificationCenter::defaultCenter().addObserver(
        this, kScanFolder, [this](const Notification &note) { handleNotification_ScanFolder(note); });
}

void FolderScanner::stopObserving()
{
    if (!fObserving)
        return;
    fObserving = false;
    NotificationCenter::defaultCenter().removeObserver(this);
}

void FolderScanner::handleNotification_ScanFolder(const Notification &note)
{
    Log::inside(kClass, "handleNotification_ScanFolder");
    {
        std::lock_guard locker(fMutex);
        // The scan is counted before the thread is detached, so the destructor cannot see zero
        // while this scan is still pending.
        ++fActiveScans;
    }
    // note is captured by value, so the lambda keeps its own copy after this handler returns.
    auto run = [this, note] {
        scanFolderOnMainThread(note);
        std::lock_guard locker(fMutex);
        --fActiveScans;
        fScansEnded.notify_all();
    };
    // A false return from detach undoes the count taken above and wakes any destructor waiting on
    // it.
    if (!ThreadRegistry::shared().detach(QStringLiteral("scan folder"), run)) {
        std::lock_guard locker(fMutex);
        --fActiveScans;
        fScansEnded.notify_all();
    }
}

void FolderScanner::scanFolderOnMainThread(const Notification &note)
{
    Log::inside(kClass, "scanFolderOnMainThread");
    // A false result means another pass holds the scanning mark, and this request has become a
    // rescan request.
    if (!beginScan())
        return;
    runScan(note);
}

bool FolderScanner::beginScan()
{
    CycleFlags &flags = CycleFlags::shared();
    // The test and the marking are one step: of two scans asked for at the
    // same moment one runs, the other only asks for a rescan.
    std::lock_guard locker(flags.threadLock());
    // For example, pass A holds the mark and B arrives: B sets the rescan request and returns, and
    // A's endScan later reads it as greater than 0 and starts a fresh pass.
    if (flags.isScanning()) {
        flags.setNeedsToRescan(true);
        Log::line(QStringLiteral("Already Started a scanning process [%1]").arg(flags.needsToRescan()));
        return false;
    }
    // The winning pass clears any older rescan request, because it reads the disk anew itself.
    flags.setNeedsToRescan(false);
    flags.setIsScanning(true);
    return true;
}

void FolderScanner::runScan(const Notification &note)
{
    CycleFlags &flags = CycleFlags::shared();
    // Each guard below clears the scanning mark itself, because these returns do not reach
    // endScan.
    if (flags.startedUploadProcess()) {
        Log::line(QStringLiteral("Cannot Scan Folder Yet - while an upload is still in progress!!!!!!!!!!!!!!!!!!!!!!!!!!!"));
        flags.setIsScanning(false);
        return;
    }
    if (flags.didHaltProcess()) {
        fHost.ibUpdateFTPCallbackStatusTextField(QStringLiteral("Process Halted... Click Resume If You Wish To Continue..."), false);
        flags.setIsScanning(false);
        return;
    }
    if (note.userInfo.isEmpty()) {
        fHost.ibUpdateFTPCallbackStatusTextField(QStringLiteral("BAD Internal ERROR!!!!! No Info To Start Scan of Folder..."), true);
        flags.setIsScanning(false);
        return;
    }
    // missingSetting checks the root folder, then the mirror folder, then the event name, so only
    // the first missing one is reported.
    if (const std::optional<QString> missing = missingSetting(note.userInfo)) {
        stopForMissingSetting(*missing);
        flags.setIsScanning(false);
        return;
    }
    QVariantMap request = note.userInfo;
    // The HTTP error entry is dropped from this copy, so it reaches neither the listing nor the
    // record built from request.
    request.remove(K::kHttpError);
    flags.incrementMasterCount();
    Log::line(QStringLiteral("Scan number %1 of [%2]").arg(flags.masterCount()).arg(request.value(K::kLocalRootFolder).toString()));
    const std::optional<QString> item = getNextItemInList(request);
    fHost.ibUpdateFTPCallbackStatusTextField(QString(), false);
    const QString root = request.value(K::kLocalRootFolder).toString();
    // lastPass() is the report getNextItemInList stored just above. New root items are therefore
    // shown whether or not an item was chosen.
    showNewRootItems(lastPass().notes.rootItems);
    if (!item) {
        idleEnding(note, root);
        return;
    }
    const Preparation prepared = prepareItem(request, *item);
    switch (prepared.kind) {
    // prepareItem leaves the kind NothingReady on each early return, so such an item ends the pass
    // as if nothing were found.
    case Preparation::Kind::NothingReady:
        idleEnding(note, root);
        return;
    case Preparation::Kind::ChangedUnderScan:
        // The picture changed while it was examined: look again shortly. The
        // scanning mark stays until endScan, which clears it and reads the
        // rescan counter in one step; clearing it here first would let a
        // second scan start and this one then clear that scan's mark.
        ThreadRegistry::shared().sleepUnlessShuttingDown(1000);
        // The request is raised after the wait, so endScan starts a fresh pass for the same
        // picture.
        flags.setNeedsToRescan(true);
        break;
    case Preparation::Kind::Ready:
        NotificationCenter::defaultCenter().post(kPrepareUploadStart, prepared.record, sender());
        break;
    }
    // Both non-idle outcomes end here. Idle passes reach endScan through idleEnding instead.
    endScan();
}

std::optional<QString> FolderScanner::missingSetting(const QVariantMap &request)
{
    if (request.value(K::kLocalRootFolder).toString().isEmpty())
        return QStringLiteral("Unable to determine root folder to start the enumeration process...");
    if (request.value(K::kLocalMirrorFolder).toString().isEmpty())
        return QStringLiteral("Unable to determine dest folder to start the enumeration process...");
    // An empty event name is a name (the event is then left empty); only
    // none at all stops the pass.
    if (!request.contains(K::kUserEnteredEventName))
        return QStringLiteral("Unable to determine userEnteredEventName to start the enumeration process...");
    return std::nullopt;
}

// A pass that cannot run says why in red and keeps the retrigger timer
// armed, so that the station goes on by itself once the setting is made.
void FolderScanner::stopForMissingSetting(const QString &reason)
{
    Log::line(reason);
    fHost.doSetupRetriggerTimerOnMainThread(QVariantMap{
        {kMessage, reason + QStringLiteral("\nNothing is uploaded until it is set; the station then starts by itself.")},
        {kMesgIsError, true},
        {kAutoSynchronize, true},
        {kAppendNextDate, true}});
    // kPassStopped true marks a pass that never looked at the folder, unlike summaryOf, which sets
    // it false.
    postPassEnded({{kPassStopped, true}, {kPassReason, reason}});
}

void FolderScanner::endScan()
{
    // The hook runs while the scanning mark is still held. A scan asked for inside it only raises
    // the rescan request.
    if (fBeforeEndScan)
        fBeforeEndScan();
    CycleFlags &flags = CycleFlags::shared();
    // Clearing the mark and reading the counter together: a request that
    // raised the counter before the mark fell is served by the fresh pass.
    flags.threadLock().lock();
    flags.setIsScanning(false);
    const int pending = flags.needsToRescan();
    flags.threadLock().unlock();
    if (pending > 0) {
        Log::line(QStringLiteral("A scan was asked for meanwhile: starting a fresh pass"));
        // The fresh pass is asked of the host after the lock is released.
        fHost.openFileOnMainThread();
    }
}

void FolderScanner::idleEnding(const Notification &note, const QString &rootFolder)
{
    Log::line(QStringLiteral("Scanning done - NO File found for uploading..."));
    fHost.ibUpdateUploadStatusTextField(QStringLiteral("Done With Iteration..."));
    fHost.ibUpdateFTPCallbackStatusTextField(QStringLiteral("Waiting For New Images...."), false);
    // The folder watcher is pointed at the root every idle pass.
    fHost.doWatchFolderInThread(rootFolder);
    NotificationCenter::defaultCenter().post(kCleanUpAfterCompleteLoop, note.userInfo, sender());

    const PassReport pass = lastPass();
    bool isError = false;
    const QString detail = idleDetail(pass, &isError);
    // A value of 0 or more means a picture is settling. For example, 2.3e9 ns gives ceil(2.3) = 3
    // s, and 0 ns gives ceil(0) = 0, raised to the minimum of 1 s.
    if (pass.notes.settleInNs >= 0) {
        // A picture is whole and only waits to stop changing: look again
        // then, not after the whole scan interval.
        fHost.doSetupRetriggerTimerOnMainThread(QVariantMap{
            {kIntervalInSeconds, std::max(1.0, std::ceil(double(pass.notes.settleInNs) / 1e9))},
            {kAutoSynchronize, true},
            {kMessage, QStringLiteral("Waiting For New Images....\n") + detail},
            {kMesgIsError, isError},
            {kAppendNextDate, true}});
    } else if (!detail.isEmpty()) {
        // With something to report but nothing settling, the timer keeps its usual interval and
        // carries the message.
        fHost.doSetupRetriggerTimerOnMainThread(QVariantMap{
            {kMessage, QStringLiteral("Waiting For New Images....\n") + detail},
            {kMesgIsError, isError},
            {kAppendNextDate, true}});
    } else {
        // With nothing to report, the timer is armed with its defaults.
        fHost.doSetupRetriggerTimerOnMainThread();
    }
    // The summary is posted before endScan, so it precedes any fresh pass that endScan starts.
    postPassEnded(summaryOf(pass, detail));
    endScan();
}

// The lines an operator needs after a pass that uploaded nothing, most
// urgent first; isError when any of them is a fault rather than a wait.
QString FolderScanner::idleDetail(const PassReport &pass, bool *isError)
{
    // The lines are built in fixed order: listing error, unreadable entries, unmoved uploads, root
    // items, then waiting pictures. Only the last is not an error.
    QStringList lines;
    *isError = false;
    if (!pass.listingError.isEmpty()) {
        lines << QStringLiteral("Cannot read the source folder: %1").arg(pass.listingError);
        *isError = true;
    }
    // Listing errors and checker errors are counted together, and the first of them is quoted.
    const QStringList errors = pass.errors + pass.notes.errors;
    if (!errors.isEmpty()) {
        lines << QStringLiteral("%1 file(s) or folder(s) in the source folder could not be read, e.g. %2")
                     .arg(errors.size()).arg(errors.first());
        *isError = true;
    }
    if (pass.unmoved > 0) {
        lines << QStringLiteral("%1 uploaded picture(s) could not leave the source folder and are NOT uploaded again; "
                                "the move is retried at every pass: %2")
                     .arg(pass.unmoved).arg(pass.unmovedReason);
        *isError = true;
    }
    if (!pass.notes.rootItems.isEmpty()) {
        lines << QStringLiteral("%1 picture(s) lie in the source folder itself and are not uploaded from there "
                                "(ITEM CanNOT be in ROOT Folder...), e.g. [%2]: move them into a subfolder")
                     .arg(pass.notes.rootItems.size()).arg(pass.notes.rootItems.first());
        *isError = true;
    }
    // Root items are taken off the waiting count. For example, waiting 5 with 2 root items reports
    // "3 picture(s) not ready yet", and nothing is reported when the result is 0 or less.
    const int waiting = pass.notes.waiting - int(pass.notes.rootItems.size());
    if (waiting > 0)
        lines << QStringLiteral("%1 picture(s) not ready yet; first: %2").arg(waiting).arg(pass.notes.firstWaiting);
    // No lines gives an empty string, which idleEnding treats as nothing to report.
    return lines.join(QLatin1Char('\n'));
}

void FolderScanner::showNewRootItems(const QStringList &rootItems)
{
    QStringList fresh;
    {
        std::lock_guard locker(fMutex);
        QSet<QString> current(rootItems.begin(), rootItems.end());
        // The intersect forgets items that left the root, so a picture that comes back is shown
        // again. For example, shown {a,b} with the current list [b,c] leaves shown as {b,c} and
        // fresh as [c].
        fRootItemsShown.intersect(current);
        for (const QString &item : rootItems)
            if (!fRootItemsShown.contains(item)) {
                fRootItemsShown.insert(item);
                fresh << item;
            }
    }
    // The status line is written after the lock is released.
    if (!fresh.isEmpty())
        fHost.ibUpdateFTPCallbackStatusTextField(
            QStringLiteral("ITEM CanNOT be in ROOT Folder... [%1]: pictures directly in the source folder are not "
                           "uploaded; move them into a subfolder. The others go on.")
                .arg(fresh.join(QStringLiteral("], ["))),
            true);
}

QVariantMap FolderScanner::summaryOf(const PassReport &pass, const QString &reason) const
{
    QStringList errors = pass.errors + pass.notes.errors;
    // The listing error goes first in the list.
    if (!pass.listingError.isEmpty())
        errors.prepend(pass.listingError);
    return {{kPassStopped, false},
            {kPassReason, reason},
            {kPassPicturesLeft, int(pass.pictures)},
            {kPassOtherFilesLeft, int(pass.otherFiles)},
            {kPassErrors, errors},
            {kPassUnmoved, pass.unmoved},
            {kPassSettling, pass.notes.settleInNs >= 0}};
}

void FolderScanner::postPassEnded(const QVariantMap &summary)
{
    NotificationCenter::defaultCenter().post(kScanPassEnded, summary, sender());
}

std::optional<QString> FolderScanner::getNextItemInList(const QVariantMap &request)
{
    Log::inside(kClass, "getNextItemInList");
    {
        std::lock_guard locker(fMutex);
        // Bad names are collected per pass, so badNamesSeen reflects only the latest pass.
        fBadNames.clear();
    }
    const ScanSettings settings = ScanSettings::current(fHost.currentUserName());
    const QString root = request.value(K::kLocalRootFolder).toString();
    PassReport pass;
    // Uploaded pictures that could not leave go first, and only their move.
    QList<PendingMoves::Move> unmoved;
    // Moves left over from earlier uploads are retried before listing, and never in a dry run.
    if (fPendingMoves && !fDryRun)
        unmoved = fPendingMoves->retry(root);
    pass.unmoved = int(unmoved.size());
    if (!unmoved.isEmpty())
        pass.unmovedReason = QStringLiteral("[%1] %2").arg(unmoved.first().itemPath, unmoved.first().reason);

    QString error;
    const auto listing = SourceFolderListing::enumerate(root, true, &error);
    // The count is broadcast even when listing fails, as 0.
    RemainingCountBroadcaster::broadcastCount(listing ? listing->entries().size() : 0);
    if (!listing) {
        // When enumerate gives no error text, a generic one naming the root is used.
        pass.listingError = error.isEmpty() ? QStringLiteral("cannot enumerate [%1]").arg(root) : error;
        std::lock_guard locker(fMutex);
        // The report is stored even on failure, so idleEnding can explain the empty pass.
        fLastPass = pass;
        return std::nullopt;
    }
    // The probe cache is pruned to the entries still present.
    fProbeCache.retainOnly(listing->entries());
    qsizetype others = listing->movies().size() + listing->otherFiles();
    if (!fDryRun)
        others -= fOrphanMovies.settle(*listing, settings.mirrorFolder, Preferences::getLocalProblemUploadFolder());
    pass.pictures = listing->entries().size();
    pass.otherFiles = others;
    pass.errors = listing->errors();

    const QList<qsizetype> candidates = listing->candidateOrder(
        settings.sortSourceFolderTag, settings.uploadPriorityItemsFirst, settings.formBaseIdFromFileName);
    // The checker calls handleBadName for each candidate it refuses for its name.
    CandidateChecker checker(settings, &fProbeCache, [this](const QVariantMap &item) { handleBadName(item); });
    std::optional<QString> chosen;
    for (qsizetype i : candidates) {
        const SourceFolderListing::Entry &candidate = listing->entries().at(i);
        // A picture still waiting for its move is skipped, so it is not uploaded again.
        if (fPendingMoves && fPendingMoves->isPending(candidate))
            continue;
        // The first qualifying entry in candidate order ends the search. Later entries are not
        // checked.
        if (checker.qualifies(candidate)) {
            chosen = candidate.itemPath();
            break;
        }
    }
    if (!chosen)
        Log::line(QStringLiteral("No more images to upload..."));
    // The checker's notes, such as settling time, waiting count and root items, are kept for
    // idleEnding and summaryOf.
    pass.notes = checker.notes();
    std::lock_guard locker(fMutex);
    fLastPass = pass;
    return chosen;
}

FolderScanner::Preparation FolderScanner::prepareItem(QVariantMap &request, const QString &itemPath)
{
    const ScanSettings settings = ScanSettings::current(fHost.currentUserName());
    // itemPath is relative to the root folder, so it is appended to the cleaned root.
    const QString path = SourceFolderListing::cleanFolderPath(request.value(K::kLocalRootFolder).toString()) + itemPath;
    Preparation result;

    // A second look: a picture whose metadata vanished since it was chosen
    // is being rewritten.
    auto metadata = ArdoMetaDataReader::getArdoMetaDataFromPng(path);
    if (!metadata)
        metadata = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path);
    // Missing metadata means the picture changed only when metadata is required. Otherwise
    // preparation goes on without it.
    if (!metadata && !settings.checkIfNoMetaDataRequired()) {
        result.kind = Preparation::Kind::ChangedUnderScan;
        return result;
    }
    // An extension that is not uploadable returns NothingReady.
    if (!CandidateChecker::isUploadableExtension(itemPath)) {
        Log::line(QStringLiteral("%1 -> File might not be ready -> %2").arg(itemPath, QFileInfo(itemPath).suffix()));
        return result;
    }
    result.clientName = fClientNames.clientNameForItem(itemPath, settings.noxFuseAction, settings.formBaseIdFromFileName);
    // An empty client name leaves request untouched.
    if (!result.clientName.isEmpty())
        request.insert(K::kUserEnteredClientName, result.clientName);
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp) {
        Log::line(QStringLiteral("WHAT???? FILE is LOST or Missing????? [%1]").arg(path));
        return result;
    }
    // With no capture date the item returns NothingReady, and no record is built.
    const std::optional<QDateTime> captureDate = ItemDate::GetAndUpdateFileCreationDate(path, true, false);
    if (!captureDate)
        return result;
    result.record = UploadItemRecord::build(
        {request, itemPath, result.clientName, captureDate, fHost.currentUserName(), fHost.currentPassword()});
    // The file stamp goes into the record, so the item as prepared here can be recognised later.
    result.record.insert(kItemStamp, stamp->toVariant());
    result.kind = Preparation::Kind::Ready;
    return result;
}

void FolderScanner::handleBadName(const QVariantMap &item)
{
    {
        std::lock_guard locker(fMutex);
        // The name is recorded before the dry-run check, so a dry run still reports it through
        // badNamesSeen.
        fBadNames << item.value(K::kLocalItem).toString();
    }
    if (fDryRun) {
        Log::line(QStringLiteral("Dry run: [%1] would be moved to the problem folder").arg(item.value(K::kLocalItem).toString()));
        return;
    }
    // The move's outcome decides the ledger entry: a moved item is recorded at its problem-folder
    // path, an unmoved one at its path under the root.
    const bool moved = BadItemMover::moveItemToBadFolder(item, false);
    if (!fLedger)
        return;
    const QString itemPath = item.value(K::kLocalItem).toString();
    const QString note = QStringLiteral("the services refuse its name: not sent");
    if (moved)
        fLedger->record(item, UploadLedgerRecorder::Outcome::ProblemFolder,
                        ItemPath::join(Preferences::getLocalProblemUploadFolder(), itemPath), note);
    else
        fLedger->record(item, UploadLedgerRecorder::Outcome::RefusedNotMoved,
                        ItemPath::join(item.value(K::kLocalRootFolder).toString(), itemPath), note);
}

const void *FolderScanner::sender() const
{
    // dynamic_cast to const void* gives the address of the most-derived object, so observers see
    // the same sender whatever base ScanHost is within the host object.
    return dynamic_cast<const void *>(&fHost);
}

QStringList FolderScanner::badNamesSeen() const
{
    // A copy is returned under the lock, so callers on other threads get a consistent list.
    std::lock_guard locker(fMutex);
    return fBadNames;
}

FolderScanner::PassReport FolderScanner::lastPass() const
{
    std::lock_guard locker(fMutex);
    return fLastPass;
}
