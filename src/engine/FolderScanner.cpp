#include "FolderScanner.h"

#include "engine/BadItemMover.h"
#include "engine/CandidateChecker.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/RemainingCountBroadcaster.h"
#include "engine/ScanHost.h"
#include "engine/SourceFolderListing.h"
#include "engine/UploadItemRecord.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/ItemDate.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"
#include "platform/ThreadRegistry.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace K = UploadItemInfoKeys;

namespace {
const char kClass[] = "FolderScanner";
} // namespace

FolderScanner::FolderScanner(ScanHost &host) : fHost(host)
{
}

FolderScanner::~FolderScanner()
{
    stopObserving();
    QMutexLocker locker(&fMutex);
    while (fActiveScans > 0)
        fScansEnded.wait(&fMutex);
}

void FolderScanner::startObserving()
{
    if (fObserving)
        return;
    fObserving = true;
    NotificationCenter::defaultCenter().addObserver(
        this, CycleNotifications::kScanFolder, [this](const Notification &note) { handleNotification_ScanFolder(note); });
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
        QMutexLocker locker(&fMutex);
        ++fActiveScans;
    }
    auto run = [this, note] {
        scanFolderOnMainThread(note);
        QMutexLocker locker(&fMutex);
        --fActiveScans;
        fScansEnded.wakeAll();
    };
    if (!ThreadRegistry::shared().detach(QStringLiteral("scan folder"), run)) {
        QMutexLocker locker(&fMutex);
        --fActiveScans;
        fScansEnded.wakeAll();
    }
}

void FolderScanner::scanFolderOnMainThread(const Notification &note)
{
    Log::inside(kClass, "scanFolderOnMainThread");
    if (!beginScan())
        return;
    runScan(note);
}

bool FolderScanner::beginScan()
{
    CycleFlags &flags = CycleFlags::shared();
    // The test and the marking are one step: of two scans asked for at the
    // same moment one runs, the other only asks for a rescan.
    QMutexLocker locker(&flags.threadLock());
    if (flags.isScanning()) {
        flags.setNeedsToRescan(true);
        Log::line(QStringLiteral("Already Started a scanning process [%1]").arg(flags.needsToRescan()));
        return false;
    }
    flags.setNeedsToRescan(false);
    flags.setIsScanning(true);
    return true;
}

void FolderScanner::runScan(const Notification &note)
{
    CycleFlags &flags = CycleFlags::shared();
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
    std::optional<QVariantMap> request = validatedRequest(note.userInfo);
    if (!request) {
        flags.setIsScanning(false);
        return;
    }
    flags.incrementMasterCount();
    Log::line(QStringLiteral("Scan number %1 of [%2]").arg(flags.masterCount()).arg(request->value(K::kLocalRootFolder).toString()));
    const std::optional<QString> item = getNextItemInList(*request);
    fHost.ibUpdateFTPCallbackStatusTextField(QString(), false);
    const QString root = request->value(K::kLocalRootFolder).toString();
    if (!item) {
        idleEnding(note, root);
        return;
    }
    const Preparation prepared = prepareItem(*request, *item);
    switch (prepared.kind) {
    case Preparation::Kind::NothingReady:
        idleEnding(note, root);
        return;
    case Preparation::Kind::ChangedUnderScan:
        // The picture changed while it was examined: look again shortly.
        ThreadRegistry::shared().sleepUnlessShuttingDown(1000);
        flags.setIsScanning(false);
        flags.setNeedsToRescan(true);
        break;
    case Preparation::Kind::Ready:
        NotificationCenter::defaultCenter().post(CycleNotifications::kPrepareUploadStart, prepared.record, sender());
        break;
    }
    endScan();
}

std::optional<QVariantMap> FolderScanner::validatedRequest(const QVariantMap &userInfo)
{
    QVariantMap request = userInfo;
    request.remove(K::kHttpError);
    if (request.value(K::kLocalRootFolder).toString().isEmpty()) {
        Log::line(QStringLiteral("Unable to determine root folder to start the enumeration process..."));
        return std::nullopt;
    }
    if (request.value(K::kLocalMirrorFolder).toString().isEmpty()) {
        Log::line(QStringLiteral("Unable to determine dest folder to start the enumeration process..."));
        return std::nullopt;
    }
    if (request.value(K::kUserEnteredEventName).toString().isEmpty()) {
        Log::line(QStringLiteral("Unable to determine userEnteredEventName to start the enumeration process..."));
        return std::nullopt;
    }
    return request;
}

void FolderScanner::endScan()
{
    CycleFlags &flags = CycleFlags::shared();
    // Clearing the mark and reading the counter together: a request that
    // raised the counter before the mark fell is served by the fresh pass.
    flags.threadLock().lock();
    flags.setIsScanning(false);
    const int pending = flags.needsToRescan();
    flags.threadLock().unlock();
    if (pending > 0) {
        Log::line(QStringLiteral("A scan was asked for meanwhile: starting a fresh pass"));
        fHost.openFileOnMainThread();
    }
}

void FolderScanner::idleEnding(const Notification &note, const QString &rootFolder)
{
    Log::line(QStringLiteral("Scanning done - NO File found for uploading..."));
    fHost.ibUpdateUploadStatusTextField(QStringLiteral("Done With Iteration..."));
    fHost.ibUpdateFTPCallbackStatusTextField(QStringLiteral("Waiting For New Images...."), false);
    fHost.doWatchFolderInThread(rootFolder);
    NotificationCenter::defaultCenter().post(CycleNotifications::kCleanUpAfterCompleteLoop, note.userInfo, sender());
    fHost.doSetupRetriggerTimerOnMainThread();
    endScan();
}

std::optional<QString> FolderScanner::getNextItemInList(const QVariantMap &request)
{
    Log::inside(kClass, "getNextItemInList");
    {
        QMutexLocker locker(&fMutex);
        fBadNames.clear();
    }
    const ScanSettings settings = ScanSettings::current(fHost.currentUserName());
    const QString root = request.value(K::kLocalRootFolder).toString();
    const auto listing = SourceFolderListing::enumerate(root, true);
    RemainingCountBroadcaster::broadcastCount(listing ? listing->entries().size() : 0);
    if (!listing)
        return std::nullopt;
    fProbeCache.retainOnly(listing->entries());

    const QList<qsizetype> candidates =
        listing->candidateOrder(settings.sortSourceFolderTag, settings.uploadPriorityItemsFirst);
    CandidateChecker checker(settings, &fProbeCache, [this](const QVariantMap &item) { handleBadName(item); });
    for (qsizetype i : candidates) {
        const SourceFolderListing::Entry &candidate = listing->entries().at(i);
        if (checker.qualifies(candidate))
            return candidate.itemPath();
    }
    Log::line(QStringLiteral("No more images to upload..."));
    return std::nullopt;
}

FolderScanner::Preparation FolderScanner::prepareItem(QVariantMap &request, const QString &itemPath)
{
    const ScanSettings settings = ScanSettings::current(fHost.currentUserName());
    const QString path = SourceFolderListing::cleanFolderPath(request.value(K::kLocalRootFolder).toString()) + itemPath;
    Preparation result;

    // A second look: a picture whose metadata vanished since it was chosen
    // is being rewritten.
    auto metadata = ArdoMetaDataReader::getArdoMetaDataFromPng(path);
    if (!metadata)
        metadata = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path);
    if (!metadata && !settings.checkIfNoMetaDataRequired()) {
        result.kind = Preparation::Kind::ChangedUnderScan;
        return result;
    }
    if (!CandidateChecker::isUploadableExtension(itemPath)) {
        Log::line(QStringLiteral("%1 -> File might not be ready -> %2").arg(itemPath, QFileInfo(itemPath).suffix()));
        return result;
    }
    result.clientName = fClientNames.clientNameForItem(itemPath, settings.noxFuseAction, settings.formBaseIdFromFileName);
    if (!result.clientName.isEmpty())
        request.insert(K::kUserEnteredClientName, result.clientName);
    if (!QFileInfo::exists(path)) {
        Log::line(QStringLiteral("WHAT???? FILE is LOST or Missing????? [%1]").arg(path));
        return result;
    }
    const std::optional<QDateTime> captureDate = ItemDate::GetAndUpdateFileCreationDate(path, true, false);
    if (!captureDate)
        return result;
    result.record = UploadItemRecord::build(
        {request, itemPath, result.clientName, captureDate, fHost.currentUserName(), fHost.currentPassword()});
    result.kind = Preparation::Kind::Ready;
    return result;
}

void FolderScanner::handleBadName(const QVariantMap &item)
{
    {
        QMutexLocker locker(&fMutex);
        fBadNames << item.value(K::kLocalItem).toString();
    }
    if (fDryRun) {
        Log::line(QStringLiteral("Dry run: [%1] would be moved to the problem folder").arg(item.value(K::kLocalItem).toString()));
        return;
    }
    BadItemMover::moveItemToBadFolder(item, false);
}

const void *FolderScanner::sender() const
{
    return dynamic_cast<const void *>(&fHost);
}

QStringList FolderScanner::badNamesSeen() const
{
    QMutexLocker locker(&fMutex);
    return fBadNames;
}
