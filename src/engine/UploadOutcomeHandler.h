#pragma once

#include "engine/UploadLedgerRecorder.h"
#include "platform/NotificationCenter.h"

#include <QStringList>
#include <QVariantMap>

class PendingMoves;
class UploadCycle;

// What happens to a picture once its upload ended: on success it and its
// companion movie move into the mirror folder; on failure they stay for a
// retry, move to the problem folder for good, or the cycle stops on an
// "ERROR" reply when continuing is off. 408 and 429 are temporary, like a
// 5xx: the picture stays for a retry. When kRefusalsBeforePause pictures in
// a row get the same other 4xx (a wrong address or login answers 401 or 404
// for everything), the cycle pauses with the reason instead of moving the
// whole event to the problem folder: the last of them stays in place.
// Observes the success and failure notifications of the request
// controller. A picture that changed while it
// was sent is not moved (the service got other bytes): it is sent again. A
// picture that cannot leave the source folder is remembered in the pending
// moves, so that it is not sent again for that reason. Each outcome, with
// where the picture went, is written to the upload ledger.
class UploadOutcomeHandler
{
public:
    // pendingMoves and ledger may be null (nothing is remembered or written).
    UploadOutcomeHandler(UploadCycle *cycle, PendingMoves *pendingMoves, UploadLedgerRecorder *ledger = nullptr);
    ~UploadOutcomeHandler();

    void handleNotification_UploadSuccess(const Notification &note);
    void handleNotification_UploadFail(const Notification &note);

private:
    using Outcome = UploadLedgerRecorder::Outcome;
    // Where a picture went, for the ledger.
    struct Placement {
        Outcome outcome = Outcome::Retry;
        QString destination;
        QString note;
    };

    static bool isHighResRecord(const QVariantMap &record);
    bool hasItemKeys(const QVariantMap &record, const char *operation) const;
    // True when the picture left the source folder (why: the reason if not).
    bool moveToMirror(const QVariantMap &record, QString *why);
    Placement giveUp(const QVariantMap &record);
    Placement placeUploaded(QVariantMap &record);
    static QString sourcePath(const QVariantMap &record);
    void writeLedger(const QVariantMap &record, const Placement &placement);
    // False (logged, shown) when the picture is no longer what was sent.
    bool unchangedSinceSent(const QVariantMap &record);
    void rememberUnmoved(const QVariantMap &record, bool toMirror, const QString &why);
    static bool stillInSource(const QVariantMap &record);
    // Sleeps only off the main thread, so that the window never freezes.
    void pauseOffMainThread(int ms) const;
    void showFailure(const QString &text);
    // Notes a refusal; true when it makes kRefusalsBeforePause in a row.
    bool refusedInARow(qint64 code, const QString &item);
    void pauseAfterRefusals(const QVariantMap &record);

    static constexpr int kRefusalsBeforePause = 3;

    UploadCycle *fCycle;
    PendingMoves *fPendingMoves;
    UploadLedgerRecorder *fLedger;
    // The pictures refused in a row with the same status, and that status.
    QStringList fRefusals;
    qint64 fRefusalCode = 0;
};
