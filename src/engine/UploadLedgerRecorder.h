#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <optional>

class UploadLedger;

// Writes the upload ledger's line for each ended exchange, once the outcome
// handlers know where the picture went: what was sent (the picture's size
// and the SHA-256 of the bytes that went out), where to, the answer, the
// outcome and the picture's place now. Never the password or the fields.
// Nothing is written while "prefKeepUploadLedger" is NO; a line that cannot
// be written is logged and the cycle goes on. The first failure, and the
// return to normal, are also said on the console: a ledger that is not kept
// makes the event's report fall short.
class UploadLedgerRecorder
{
public:
    enum class Outcome {
        Mirror,           // uploaded, now in the mirror folder
        ProblemFolder,    // refused for good, now in the problem folder
        Retry,            // still in the source folder, sent again later
        UploadedNotMoved, // uploaded, but it could not leave the source folder
        RefusedNotMoved,  // refused for good, but it could not leave the source folder
    };

    // ledger may be null (nothing is written).
    explicit UploadLedgerRecorder(UploadLedger *ledger);

    void record(const QVariantMap &result, Outcome outcome, const QString &destination,
                const QString &note = QString());

    static QJsonObject entryFor(const QVariantMap &result, Outcome outcome, const QString &destination,
                                const QString &note, const QDateTime &when);
    static QString outcomeName(Outcome outcome);
    static std::optional<Outcome> outcomeFromName(const QString &name);
    // The service address without any user name or password in it.
    static QString addressWithoutCredentials(const QString &address);

private:
    UploadLedger *fLedger;
    std::atomic<bool> fFailing{false};
};
