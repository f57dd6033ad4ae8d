/*
 * Turns one upload's result map into a JSON line for the upload ledger. record returns early when
 * there is no ledger or the keep-ledger setting is off. Otherwise it builds the entry with
 * entryFor and appends it stamped with the current time. fFailing remembers whether the last
 * append failed, so the console gets the first failure and the recovery, and repeated failures go
 * only to the log. entryFor gathers the sent file parts, the picture's sent size and hash, and the
 * address without credentials. It adds HTTP status, custom status, message, error and note only
 * when present.
 */
#include "UploadLedgerRecorder.h"

#include "config/Preferences.h"
#include "files/ItemPath.h"
#include "log/UploadLedger.h"
#include "net/ArdoError.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QUrl>

namespace Keys = UploadItemInfoKeys;

namespace {
const QString kPath = QStringLiteral("path");
const QString kSize = QStringLiteral("size");
const QString kSent = QStringLiteral("sent");
const QString kSha256 = QStringLiteral("sha256");

// outcomeName and outcomeFromName both walk this table, so a name maps back to the same outcome.
// An outcome missing here gives an empty name, and an unknown name gives no outcome.
const std::pair<UploadLedgerRecorder::Outcome, const char *> kOutcomeNames[] = {
    {UploadLedgerRecorder::Outcome::Mirror, "mirror"},
    {UploadLedgerRecorder::Outcome::ProblemFolder, "problem-folder"},
    {UploadLedgerRecorder::Outcome::Retry, "retry"},
    {UploadLedgerRecorder::Outcome::UploadedNotMoved, "uploaded-not-moved"},
    {UploadLedgerRecorder::Outcome::RefusedNotMoved, "refused-not-moved"},
};

// An HTTP error takes precedence over the custom error text. With neither, the result is empty and
// entryFor leaves "error" out.
QString errorText(const QVariantMap &result)
{
    if (result.contains(Keys::kHttpError))
        return ArdoError::fromVariant(result.value(Keys::kHttpError)).localizedDescription();
    return result.value(Keys::kHttpOurCustomError).toString();
}

// The file parts as sent; the picture's own part first when it is there.
QJsonArray sentFiles(const QVariantMap &result, const QString &picturePath, QJsonObject *picture)
{
    QJsonArray files;
    for (const QVariant &value : result.value(Keys::kHttpSentFiles).toList()) {
        const QVariantMap sent = value.toMap();
        QJsonObject file{{QStringLiteral("name"), ItemPath::lastComponent(sent.value(kPath).toString())},
                         {kSize, sent.value(kSize).toLongLong()},
                         {kSent, sent.value(kSent).toLongLong()}};
        if (sent.contains(kSha256))
            file[kSha256] = sent.value(kSha256).toString();
        // The first part is taken provisionally, and a later part whose path equals picturePath
        // replaces it. With parts [a.xml, IMG.jpg] and picturePath ".../IMG.jpg", the picture is
        // the IMG.jpg part; with no match, a.xml stays.
        if (picture->isEmpty() || sent.value(kPath).toString() == picturePath)
            *picture = file;
        files.append(file);
    }
    return files;
}
} // namespace

UploadLedgerRecorder::UploadLedgerRecorder(UploadLedger *ledger)
    : fLedger(ledger)
{
}

QString UploadLedgerRecorder::outcomeName(Outcome outcome)
{
    for (const auto &[value, name] : kOutcomeNames)
        if (value == outcome)
            return QLatin1String(name);
    return QString();
}

std::optional<UploadLedgerRecorder::Outcome> UploadLedgerRecorder::outcomeFromName(const QString &name)
{
    for (const auto &[value, text] : kOutcomeNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

QString UploadLedgerRecorder::addressWithoutCredentials(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid())
        return QString();
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QJsonObject UploadLedgerRecorder::entryFor(const QVariantMap &result, Outcome outcome, const QString &destination,
                                           const QString &note, const QDateTime &when)
{
    const QString root = result.value(Keys::kLocalRootFolder).toString();
    const QString item = result.value(Keys::kLocalItem).toString();
    QJsonObject picture;
    const QJsonArray files = sentFiles(result, ItemPath::join(root, item), &picture);
    // "size" is the picture part's sent byte count, not its size field, and it is 0 when no part
    // was sent.
    QJsonObject entry{
        {QStringLiteral("time"), UploadLedger::timeText(when)},
        {QStringLiteral("item"), item},
        {QStringLiteral("root"), root},
        {kSize, picture.value(kSent).toInteger()},
        {QStringLiteral("bodyBytes"), result.value(Keys::kHttpBodyBytesSent).toLongLong()},
        {QStringLiteral("files"), files},
        {QStringLiteral("variant"), result.value(Keys::kUploadVariant).toString()},
        {QStringLiteral("address"), addressWithoutCredentials(result.value(Keys::kBaseUrl).toString())},
        {QStringLiteral("outcome"), outcomeName(outcome)},
        {QStringLiteral("destination"), destination},
        {QStringLiteral("durationMs"), result.value(Keys::kHttpDurationMs).toLongLong()},
    };
    if (picture.contains(kSha256))
        entry[kSha256] = picture.value(kSha256);
    if (result.contains(Keys::kHttpStatusCode))
        entry[QStringLiteral("http")] = result.value(Keys::kHttpStatusCode).toInt();
    if (result.contains(Keys::kHttpOurCustomStatus))
        entry[QStringLiteral("status")] = result.value(Keys::kHttpOurCustomStatus).toString();
    if (result.contains(Keys::kHttpOurCustomMessage))
        entry[QStringLiteral("message")] = result.value(Keys::kHttpOurCustomMessage).toString();
    const QString error = errorText(result);
    if (!error.isEmpty())
        entry[QStringLiteral("error")] = error;
    if (!note.isEmpty())
        entry[QStringLiteral("note")] = note;
    return entry;
}

void UploadLedgerRecorder::record(const QVariantMap &result, Outcome outcome, const QString &destination,
                                  const QString &note)
{
    // Without a ledger or with the setting off, nothing is written and nothing is logged.
    if (!fLedger || !Preferences::getKeepUploadLedger())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QString why;
    if (fLedger->append(entryFor(result, outcome, destination, note, now), now, &why)) {
        // exchange(false) returns the previous state, so only the first success after a failure is
        // announced.
        if (fFailing.exchange(false))
            Log::console(QStringLiteral("UploadLedger => the upload ledger is written again"));
        return;
    }
    const QString text = QStringLiteral("UploadLedger => the line for [%1] could NOT be written: %2; the report will "
                                        "miss it").arg(result.value(Keys::kLocalItem).toString(), why);
    // The first failure goes to the console and later ones to the log only, until a success resets
    // the flag.
    if (fFailing.exchange(true))
        Log::line(text);
    else
        Log::console(text);
}
