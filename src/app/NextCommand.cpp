/*
 * Implements the next command: one FolderScanner pass in dry-run mode behind a QuietScanHost,
 * using the folders, login and event name in the standard preference store. The result is a JSON
 * report holding either the next item and its upload record or the reason nothing is ready. run()
 * checks the arguments, loads the factory defaults and prints the report; dryRun() does the work
 * on the settings already loaded and returns the exit status.
 */
#include "NextCommand.h"

#include "app/InspectCommand.h"
#include "config/LoginSets.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "engine/FolderScanner.h"
#include "engine/QuietScanHost.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace K = UploadItemInfoKeys;

namespace {

QString missingSetting(const QVariantMap &request)
{
    // Checks in this order and reports only the first missing setting. The folders must be
    // non-empty, but the event name counts as set when its key is present at all, even if empty.
    if (request.value(K::kLocalRootFolder).toString().isEmpty())
        return QStringLiteral("no source folder is set: 'ardo-veridevuzare defaults write prefLocalSourceUploadFolder PATH'");
    if (request.value(K::kLocalMirrorFolder).toString().isEmpty())
        return QStringLiteral("no mirror folder is set: 'ardo-veridevuzare defaults write prefLocalMasterMirrorSiteFolder PATH'");
    if (!request.contains(K::kUserEnteredEventName))
        return QStringLiteral("no event name is set: 'ardo-veridevuzare defaults write userEnteredEventName NAME'");
    return QString();
}

} // namespace

int NextCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(args, out, err);
}

int NextCommand::run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // Any argument ends the command: help goes to standard output with 0, anything else goes to
    // standard error with the usage status.
    if (!args.isEmpty()) {
        const bool help = args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h");
        (help ? out : err) << "Usage: ardo-veridevuzare next\n\n"
                           << "Runs one pass over the source folder without uploading or moving anything\n"
                           << "and prints the picture that would be uploaded next with its upload record.\n";
        return help ? 0 : kUsageError;
    }
    // Defaults are loaded before dryRun so that unset preferences read their factory values.
    PreferenceRegistration::setupFactoryDefaults(PreferenceStore::standard());
    QJsonObject report;
    const int status = dryRun(report, err);
    // A usage error writes only its message; status 1 still prints the report that says why
    // nothing is ready.
    if (status != kUsageError)
        out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    err.flush();
    return status;
}

int NextCommand::dryRun(QJsonObject &report, QTextStream &err)
{
    PreferenceStore &store = PreferenceStore::standard();
    const LoginSets::CurrentLogin login = LoginSets::getCurrentLoginInfo(store, {});
    const std::optional<QString> eventName = LoginSets::getUserEnteredEventName(store, std::nullopt);
    QVariantMap request{{K::kLocalRootFolder, Preferences::getLocalSourceUploadFolder()},
                        {K::kLocalMirrorFolder, Preferences::getLocalMasterMirrorSiteFolder()}};
    // The key is added only when an event name is stored, which is what missingSetting tests with
    // contains.
    if (eventName)
        request.insert(K::kUserEnteredEventName, *eventName);
    const QString missing = missingSetting(request);
    if (!missing.isEmpty()) {
        err << "ardo-veridevuzare next: " << missing << '\n';
        return kUsageError;
    }

    // A dry run shows no status line and asks the cycle for nothing.
    QuietScanHost host(login.userName, login.password, eventName.value_or(QString()));
    FolderScanner scanner(host);
    scanner.setDryRun(true);
    // The source folder and the bad names go in whatever the outcome; the bad names are gathered
    // by getNextItemInList, so they are read after it.
    report.insert(QStringLiteral("sourceFolder"), request.value(K::kLocalRootFolder).toString());
    const std::optional<QString> item = scanner.getNextItemInList(request);
    report.insert(QStringLiteral("badNames"), QJsonArray::fromStringList(scanner.badNamesSeen()));
    if (!item) {
        const FolderScanner::PassReport pass = scanner.lastPass();
        report.insert(QStringLiteral("item"), QJsonValue::Null);
        report.insert(QStringLiteral("message"), QStringLiteral("Nothing is ready to upload."));
        report.insert(QStringLiteral("picturesWaiting"), pass.notes.waiting);
        if (!pass.notes.firstWaiting.isEmpty())
            report.insert(QStringLiteral("firstWaiting"), pass.notes.firstWaiting);
        // Errors are joined with the listing error first, then the pass's errors, then those of
        // its notes; the key is left out when all are empty.
        const QStringList errors = (pass.listingError.isEmpty() ? QStringList() : QStringList{pass.listingError})
                                   + pass.errors + pass.notes.errors;
        if (!errors.isEmpty())
            report.insert(QStringLiteral("errors"), QJsonArray::fromStringList(errors));
        return kNothingReady;
    }
    const FolderScanner::Preparation prepared = scanner.prepareItem(request, *item);
    report.insert(QStringLiteral("item"), *item);
    // An empty client name becomes JSON null, not an empty string.
    report.insert(QStringLiteral("clientName"), prepared.clientName.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                              : QJsonValue(prepared.clientName));
    // Any kind other than Ready ends with status 1 and no upload record; ChangedUnderScan gets its
    // own message.
    if (prepared.kind != FolderScanner::Preparation::Kind::Ready) {
        report.insert(QStringLiteral("message"),
                      prepared.kind == FolderScanner::Preparation::Kind::ChangedUnderScan
                          ? QStringLiteral("The picture changed while it was read; the scan would look again.")
                          : QStringLiteral("The picture cannot be prepared yet; the scan would end idle."));
        return kNothingReady;
    }
    // The record is copied so that masking leaves the preparation untouched; an empty password is
    // left as it is.
    QVariantMap record = prepared.record;
    if (!record.value(K::kEdPasswd).toString().isEmpty())
        record.insert(K::kEdPasswd, QStringLiteral("********")); // never echo the password
    report.insert(QStringLiteral("uploadItemInfo"), InspectCommand::jsonValue(record));
    return 0;
}
