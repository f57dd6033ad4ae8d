/*
 * Turns each ended upload, posted as a success or failure notification, into a placement of the
 * picture, a ledger line and usually a clean-up notification back to the cycle. A success goes
 * through placeUploaded, which checks the record's keys, compares the file's stamp with the one
 * taken when it was sent, and moves the picture and its movie into the mirror folder. A failure is
 * sorted by the reply's custom status and HTTP code into a retry in place, a give-up to the
 * problem folder through giveUp, a pause after refusals in a row, or a stop on an ERROR reply.
 * fRefusals and fRefusalCode carry the refusal run from one notification to the next.
 */
#include "UploadOutcomeHandler.h"

#include "config/Preferences.h"
#include "engine/BadItemMover.h"
#include "engine/CycleFlags.h"
#include "engine/CycleNotifications.h"
#include "engine/PendingMoves.h"
#include "engine/UploadCycle.h"
#include "files/FileStamp.h"
#include "files/ItemPath.h"
#include "files/ZAI_FileManager.h"
#include "metadata/CompanionMovie.h"
#include "net/ArdoError.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadOutcome.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"
#include "platform/ThreadRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

using namespace CycleNotifications;
namespace Keys = UploadItemInfoKeys;

namespace {
const char *const kClass = "UploadOutcomeHandler";
// On a 200 reply whose message matches this text, ignoring case, the picture is given up like a
// lasting refusal.
const QString kNoEmailAddressesSent = QStringLiteral("No Email Addresses Sent");

// Case-insensitive, so "fail", "Fail" and "FAIL" all match the statuses tested below.
bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

// Both observers capture this; the destructor removes them, so the center does not call into a
// handler that has been destroyed.
UploadOutcomeHandler::UploadOutcomeHandler(UploadCycle *cycle, PendingMoves *pendingMoves, UploadLedgerRecorder *ledger)
    : fCycle(cycle), fPendingMoves(pendingMoves), fLedger(ledger)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kUploadSuccess, [this](const Notification &n) { handleNotification_UploadSuccess(n); });
    center.addObserver(this, kUploadFail, [this](const Notification &n) { handleNotification_UploadFail(n); });
}

UploadOutcomeHandler::~UploadOutcomeHandler()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Both handlers return at once for these records: no placement, no ledger line and no clean-up
// notification.
bool UploadOutcomeHandler::isHighResRecord(const QVariantMap &record)
{
    return sameText(record.value(Keys::kWhichUploader).toString(), Keys::kFromHighResUploader);
}

// Each missing key is logged on its own, so a record that lacks both gives two lines; operation
// only names the caller in the log.
bool UploadOutcomeHandler::hasItemKeys(const QVariantMap &record, const char *operation) const
{
    bool ok = true;
    if (!record.contains(Keys::kLocalRootFolder)) {
        Log::line(QStringLiteral("Inside %1 => %2... PASSED BAD cDictKeyLocalSourceUploadFolder").arg(QLatin1String(kClass), QLatin1String(operation)));
        ok = false;
    }
    if (!record.contains(Keys::kLocalItem)) {
        Log::line(QStringLiteral("Inside %1 => %2... PASSED BAD cDictKeyCurItem").arg(QLatin1String(kClass), QLatin1String(operation)));
        ok = false;
    }
    return ok;
}

// fCycle's thread is treated as the main thread: there the call returns at once, so the 1, 2 and
// 10 second pauses below only hold up another thread. ThreadRegistry may end the sleep early at
// shutdown.
void UploadOutcomeHandler::pauseOffMainThread(int ms) const
{
    if (QThread::currentThread() != fCycle->thread())
        ThreadRegistry::shared().sleepUnlessShuttingDown(ms);
}

// The same text goes to the callback status field, flagged, and to the upload status field.
void UploadOutcomeHandler::showFailure(const QString &text)
{
    fCycle->ibUpdateFTPCallbackStatusTextField(text, true);
    fCycle->ibUpdateUploadStatusTextField(text);
}

// Used as the ledger destination whenever the picture stays where it was sent from.
QString UploadOutcomeHandler::sourcePath(const QVariantMap &record)
{
    return ItemPath::join(record.value(Keys::kLocalRootFolder).toString(), record.value(Keys::kLocalItem).toString());
}

// Asked after a move reports failure, to tell a picture left in place from one that went anyway.
bool UploadOutcomeHandler::stillInSource(const QVariantMap &record)
{
    return QFileInfo::exists(sourcePath(record));
}

// With no recorder the placement is dropped silently.
void UploadOutcomeHandler::writeLedger(const QVariantMap &record, const Placement &placement)
{
    if (fLedger)
        fLedger->record(record, placement.outcome, placement.destination, placement.note);
}

// Compares the stamp stored under kItemStamp when the picture was sent with a fresh one. Only a
// stamp that exists and differs returns false.
bool UploadOutcomeHandler::unchangedSinceSent(const QVariantMap &record)
{
    const std::optional<FileStamp> sent = FileStamp::fromVariant(record.value(kItemStamp));
    if (!sent)
        return true; // a record from elsewhere: nothing to compare
    const QString path = ItemPath::join(record.value(Keys::kLocalRootFolder).toString(),
                                        record.value(Keys::kLocalItem).toString());
    const std::optional<FileStamp> now = FileStamp::of(path);
    // A file that can no longer be stamped counts as unchanged; the move that follows is left to
    // deal with its absence.
    if (!now || *now == *sent)
        return true;
    const QString text = QStringLiteral("[%1] changed while it was being sent: it stays in the source folder "
                                        "and is sent again")
                             .arg(record.value(Keys::kLocalItem).toString());
    Log::line(QStringLiteral("Inside %1 => %2").arg(QLatin1String(kClass), text));
    fCycle->ibUpdateFTPCallbackStatusTextField(text, true);
    return false;
}

// Shows, for example, "Uploaded, but could NOT move [a.jpg] to the mirror folder: why", and files
// the item in the pending moves, when they exist, for a later move.
void UploadOutcomeHandler::rememberUnmoved(const QVariantMap &record, bool toMirror, const QString &why)
{
    const QString item = record.value(Keys::kLocalItem).toString();
    fCycle->ibUpdateFTPCallbackStatusTextField(
        QStringLiteral("%1, but could NOT move [%2] to the %3 folder: %4")
            .arg(toMirror ? QStringLiteral("Uploaded") : QStringLiteral("Refused"), item,
                 toMirror ? QStringLiteral("mirror") : QStringLiteral("problem"), why),
        true);
    if (fPendingMoves)
        fPendingMoves->add(record.value(Keys::kLocalRootFolder).toString(), item,
                           toMirror ? PendingMoves::Destination::Mirror : PendingMoves::Destination::ProblemFolder, why);
}

// Moves the picture and its companion movie from the record's root into the mirror folder,
// overwriting what is there; why is filled by the file manager.
bool UploadOutcomeHandler::moveToMirror(const QVariantMap &record, QString *why)
{
    const QString item = record.value(Keys::kLocalItem).toString();
    const QString root = record.value(Keys::kLocalRootFolder).toString();
    Log::line(QStringLiteral("Preparing to Move [%1]/[%2]...").arg(root, item));
    return ZAI_FileManager::moveFileAndCompanionMovieToPath(item, root, Preferences::getLocalMasterMirrorSiteFolder(),
                                                     /*doOverWrite=*/true, /*doEncapsulate=*/false,
                                                     &CompanionMovie::getMatchingExistingMovieFilePath, why);
}

// The order matters: a record naming no item, and a picture that changed since it was sent, both
// stay for a retry before any move is tried.
UploadOutcomeHandler::Placement UploadOutcomeHandler::giveUp(const QVariantMap &record)
{
    if (!hasItemKeys(record, "handleNotification_UploadFail:"))
        return {Outcome::Retry, QString(), QStringLiteral("the record names no item")};
    if (!unchangedSinceSent(record))
        return {Outcome::Retry, sourcePath(record), QStringLiteral("changed while it was being sent")};
    QString why;
    // A move that reports failure but leaves nothing in the source folder still counts as the
    // problem folder; the destination is built from the preference, not checked on disk.
    if (BadItemMover::moveItemToBadFolder(record, /*createIntermediateFolders=*/true, &why) || !stillInSource(record))
        return {Outcome::ProblemFolder,
                ItemPath::join(Preferences::getLocalProblemUploadFolder(), record.value(Keys::kLocalItem).toString()),
                QString()};
    // An empty reason becomes "see the log" so that the status line and the ledger note are never
    // blank.
    why = why.isEmpty() ? QStringLiteral("see the log") : why;
    rememberUnmoved(record, false, why);
    return {Outcome::RefusedNotMoved, sourcePath(record), why};
}

// The record is taken by reference because kItemNotMoved is added to it, and the success handler
// posts that same record with the clean-up notification.
UploadOutcomeHandler::Placement UploadOutcomeHandler::placeUploaded(QVariantMap &record)
{
    if (!hasItemKeys(record, "handleNotification_UploadSuccess:"))
        return {Outcome::Retry, QString(), QStringLiteral("the record names no item")};
    if (!unchangedSinceSent(record))
        return {Outcome::Retry, sourcePath(record), QStringLiteral("changed while it was being sent")};
    const QString mirrorPath =
        ItemPath::join(Preferences::getLocalMasterMirrorSiteFolder(), record.value(Keys::kLocalItem).toString());
    QString why;
    if (moveToMirror(record, &why))
        return {Outcome::Mirror, mirrorPath, QString()};
    // The move failed; whether the file still lies in the source folder decides between a partial
    // move and a lost picture.
    if (!stillInSource(record)) {
        // The still went, its movie did not (a later pass sends the movie after it).
        if (QFileInfo::exists(mirrorPath))
            return {Outcome::Mirror, mirrorPath, why};
        // In neither place: there is nothing to move, so it is written as a retry with no
        // destination.
        return {Outcome::Retry, QString(), QStringLiteral("no longer in the source folder nor in the mirror: %1").arg(why)};
    }
    why = why.isEmpty() ? QStringLiteral("see the log") : why;
    rememberUnmoved(record, true, why);
    // Travels to the clean-up observers with kCleanUpAfterUpload.
    record.insert(kItemNotMoved, true);
    return {Outcome::UploadedNotMoved, sourcePath(record), why};
}

// Only refusals with the same code build a run. Example: 401 for a, b, c gives a size of 3 on c
// and returns true; 401 for a then 404 for b restarts the run at b, size 1.
bool UploadOutcomeHandler::refusedInARow(qint64 code, const QString &item)
{
    if (code != fRefusalCode)
        fRefusals.clear();
    fRefusalCode = code;
    fRefusals << item;
    return fRefusals.size() >= kRefusalsBeforePause;
}

void UploadOutcomeHandler::pauseAfterRefusals(const QVariantMap &record)
{
    // Every picture answered with the same refusal: the address or the
    // login is wrong, not the pictures. The last one stays in the source
    // folder; the ones before it went to the problem folder.
    const QStringList earlier = fRefusals.mid(0, fRefusals.size() - 1);
    // With a, b and c refused, c stays in the source folder and "a, b" are listed, since each
    // earlier one returned false and went through giveUp.
    const QString reason =
        QStringLiteral("PAUSED: the service answered HTTP %1 for %2 pictures in a row; check the service address and the "
                       "login, then start again. [%3] stays in the source folder; %4 went to the Problem Folder")
            .arg(fRefusalCode)
            .arg(fRefusals.size())
            .arg(record.value(Keys::kLocalItem).toString(), earlier.isEmpty() ? QStringLiteral("none") : earlier.join(QStringLiteral(", ")));
    // Reset so that counting starts from zero after the cycle is started again.
    fRefusals.clear();
    fRefusalCode = 0;
    Log::line(QStringLiteral("Inside %1 => handleNotification_UploadFail:... %2").arg(QLatin1String(kClass), reason));
    CycleFlags::shared().setStartedUploadProcess(false);
    showFailure(reason);
    // The caller returns right after this, so no clean-up notification is posted for this picture;
    // its ledger line is a retry.
    writeLedger(record, {Outcome::Retry, sourcePath(record), QStringLiteral("the cycle paused after refusals in a row")});
}

// A copy of userInfo, because placeUploaded may add kItemNotMoved to it.
void UploadOutcomeHandler::handleNotification_UploadSuccess(const Notification &note)
{
    QVariantMap record = note.userInfo;
    if (isHighResRecord(record))
        return;
    // Any success ends a run of refusals.
    fRefusals.clear();
    Log::inside(kClass, "handleNotification_UploadSuccess:");
    const QString message = record.value(Keys::kHttpOurCustomMessage).toString();
    // A present but empty custom message still replaces the default text.
    fCycle->ibUpdateUploadStatusTextField(record.contains(Keys::kHttpOurCustomMessage) ? message
                                                                                         : QStringLiteral("Uploaded Successfully."));
    if (record.isEmpty())
        Log::line(QStringLiteral("Uknown Item to handle as success?????"));
    else
        writeLedger(record, placeUploaded(record));
    // Posted even for an empty record.
    NotificationCenter::defaultCenter().post(kCleanUpAfterUpload, record, fCycle);
}

// Status fields come first, then the HTTP code decides the flags: stop from an ERROR status,
// giveUpItem from a lasting refusal or a "no email addresses" 200, pause from a full refusal run.
void UploadOutcomeHandler::handleNotification_UploadFail(const Notification &note)
{
    const QVariantMap &record = note.userInfo;
    if (isHighResRecord(record))
        return;
    Log::inside(kClass, "handleNotification_UploadFail:");
    fCycle->postStatusInfoLater(kStatusError);
    fCycle->ibUpdateUploadStatusTextField(QString());

    bool stop = false;
    bool giveUpItem = false;
    bool pause = false;
    // An empty record skips every check: it keeps the default retry placement and no ledger line
    // is written.
    if (!record.isEmpty()) {
        if (record.contains(Keys::kHttpError)) {
            const QString description = ArdoError::fromVariant(record.value(Keys::kHttpError)).localizedDescription();
            Log::line(QStringLiteral("Error logged as:\n%1\n\n").arg(description));
            showFailure(description);
            pauseOffMainThread(1000);
        }
        if (record.contains(Keys::kHttpOurCustomError))
            showFailure(record.value(Keys::kHttpOurCustomError).toString());

        const QString status = record.value(Keys::kHttpOurCustomStatus).toString();
        const bool hasMessage = record.contains(Keys::kHttpOurCustomMessage);
        const QString message = record.value(Keys::kHttpOurCustomMessage).toString();
        if (!record.contains(Keys::kHttpOurCustomStatus)) {
            Log::line(QStringLiteral("NO statusString?????"));
        } else if (sameText(status, QStringLiteral("FAIL"))) {
            showFailure(message);
        } else if (sameText(status, QStringLiteral("ERROR"))) {
            showFailure(message);
            stop = true;
        } else if (sameText(status, QStringLiteral("Warning"))) {
            showFailure(hasMessage ? QStringLiteral("WARNING: %1\n(Will Retry Again...)").arg(message)
                                   : QStringLiteral("WARNING: [???]"));
            CycleFlags::shared().setStartedUploadProcess(false);
            pauseOffMainThread(10000);
        } else if (sameText(status, QStringLiteral("OK"))) {
            fCycle->ibUpdateFTPCallbackStatusTextField(message, false);
            fCycle->ibUpdateUploadStatusTextField(message);
        }

        const QVariant codeValue = record.value(Keys::kHttpStatusCode);
        if (!codeValue.isValid()) {
            Log::line(QStringLiteral("Inside %1 => handleNotification_UploadFail:... NO httpStatusCode").arg(QLatin1String(kClass)));
        } else {
            const qint64 code = codeValue.toLongLong();
            const QString codeText = QStringLiteral("HTTP Server Returned Status Code: %1").arg(code);
            // A 4xx that UploadOutcome does not call temporary is a refusal; any other code except
            // 200 is shown and left for a retry.
            if (code >= 400 && code <= 499 && !UploadOutcome::isTemporaryStatus(code)) {
                showFailure(codeText);
                pauseOffMainThread(2000);
                if (refusedInARow(code, record.value(Keys::kLocalItem).toString()))
                    pause = true;
                else
                    giveUpItem = true;
            } else if (code == 200) {
                if (sameText(message, kNoEmailAddressesSent)) {
                    pauseOffMainThread(2000);
                    giveUpItem = true;
                }
            } else {
                showFailure(codeText);
                pauseOffMainThread(2000);
            }
        }
    }
    // Any failure that neither gives up nor pauses breaks the run; a 200 "no email addresses"
    // give-up leaves it untouched.
    if (!pause && !giveUpItem)
        fRefusals.clear();
    Placement placement{Outcome::Retry, sourcePath(record), QString()};
    // giveUp runs before the pause check; pause and giveUpItem are never both set.
    if (giveUpItem)
        placement = giveUp(record);
    if (pause) {
        pauseAfterRefusals(record);
        return;
    }

    // Without the preference, an ERROR reply clears the started flag and returns before the
    // clean-up notification. The outcome still comes from the placement, so an ERROR with a
    // lasting 4xx is written as the problem folder, only with this note.
    if (stop && !PreferenceStore::standard().boolValue(QStringLiteral("prefDoContinueAfterFailedUpload"))) {
        Log::line(QStringLiteral("Inside %1 => handleNotification_UploadFail:... ERROR reply: the cycle stops until it is started again").arg(QLatin1String(kClass)));
        CycleFlags::shared().setStartedUploadProcess(false);
        if (!record.isEmpty())
            writeLedger(record, {placement.outcome, placement.destination, QStringLiteral("the cycle stopped after an ERROR reply")});
        return;
    }
    if (!record.isEmpty())
        writeLedger(record, placement);
    NotificationCenter::defaultCenter().post(kCleanUpAfterUpload, record, fCycle);
}
