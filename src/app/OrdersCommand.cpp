/*
 * Implements the orders command. It parses the switches, loads the factory defaults and claims the
 * station's lock unless the run is a dry run. It then runs the hi-res check and the
 * digital-download check, in that order. Each runner prints a header saying where it asks and
 * looks, builds its controller from the current preferences behind a console progress view, and
 * returns an OrderCheckReport that printReport writes out order by order. The exit status is 0
 * only when no report that ran carries a problem.
 */
#include "OrdersCommand.h"

#include "app/ConsoleOrderProgress.h"
#include "app/ConsoleStatusView.h"
#include "app/InstanceGuard.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadRequestComposer.h"
#include "orders/DigitalDownloadFinder.h"
#include "orders/HttpDigitalDownloadController.h"
#include "orders/HttpHiResController.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"

#include <QTextStream>

namespace Key = UploadItemInfoKeys;

namespace {
// Both checks are on until parse turns one off; error holds the last complaint and stays empty
// when the arguments are fine.
struct Arguments {
    bool hiRes = true;
    bool downloads = true;
    bool dryRun = false;
    QString error;
};

Arguments parse(const QStringList &args)
{
    Arguments parsed;
    bool onlyHiRes = false, onlyDownloads = false;
    // Each unknown argument overwrites the error, so only the last one is reported.
    for (const QString &a : args) {
        if (a == QLatin1String("--hires"))
            onlyHiRes = true;
        else if (a == QLatin1String("--downloads"))
            onlyDownloads = true;
        else if (a == QLatin1String("--dry-run"))
            parsed.dryRun = true;
        else
            parsed.error = QStringLiteral("unexpected argument '%1'").arg(a);
    }
    if (onlyHiRes && onlyDownloads)
        parsed.error = QStringLiteral("--hires and --downloads exclude each other; give neither for both");
    // A switch names the only check to run. Example: '--hires' leaves hiRes true and downloads
    // false; with no switch both stay true.
    parsed.hiRes = !onlyDownloads;
    parsed.downloads = !onlyHiRes;
    return parsed;
}

QString switchNote(bool on, const char *key)
{
    // Appended to a header line; it is empty when the preference switch is on, so only a
    // switched-off check carries the note.
    return on ? QString() : QStringLiteral(" (%1 is NO: the station does not check by itself)").arg(QLatin1String(key));
}

QString orEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(empty)") : text;
}

QString loginText(const QString &user, const char *key)
{
    return user.isEmpty() ? QStringLiteral("no login (%1 is not set)").arg(QLatin1String(key)) : QStringLiteral("[%1]").arg(user);
}

// Where the hi-res check looks, in the words of "prefSearchPathMethodTag".
QString hiResSearchText()
{
    const QString folder = Preferences::getPrefNoxHiResAlternatePath1();
    const QString folders = folder.isEmpty() ? QStringLiteral("no alternate folder (prefNoxHiResAlternatePath1 is not set)")
                                             : QStringLiteral("the alternate folder [%1] and the folders directly in it").arg(folder);
    // Any tag other than 1, 2 or 3 gives the 'nowhere' text, which reads the tag again to show its
    // value.
    switch (Preferences::getPrefSearchPathMethodTag()) {
    case 1:
        return QStringLiteral("the path each order names (method 1)");
    case 2:
        return folders + QStringLiteral(" (method 2)");
    case 3:
        return QStringLiteral("the path each order names, then ") + folders + QStringLiteral(" (method 3)");
    default:
        return QStringLiteral("nowhere: prefSearchPathMethodTag is %1; 1, 2 or 3 search").arg(Preferences::getPrefSearchPathMethodTag());
    }
}
} // namespace

void OrdersCommand::printReport(const OrderCheckReport &report, QTextStream &out)
{
    // A report with a problem was never served: that line is all it prints, with no orders and no
    // summary.
    if (!report.problem.isEmpty()) {
        out << "  not served: " << report.problem << '\n';
        return;
    }
    // The reply line appears when either a status or a message came back; an empty status shows as
    // '(empty)'.
    if (!report.status.isEmpty() || !report.message.isEmpty())
        out << "  reply: status " << orEmpty(report.status) << ", message \"" << report.message << "\"\n";
    if (report.orders.isEmpty())
        out << "  no orders\n";
    for (const OrderCheckReport::Order &order : report.orders) {
        out << "  " << order.label << ": " << order.found << '\n';
        if (!order.outcome.isEmpty())
            out << "    -> " << order.outcome << '\n';
        if (!order.hint.isEmpty())
            out << "    " << order.hint << '\n';
    }
    out << "  " << report.summary() << '\n';
}

OrderCheckReport OrdersCommand::runHiRes(bool dryRun, QTextStream &out)
{
    const QString user = Preferences::getCurUserLoginName();
    out << "hi-res orders: query " << Preferences::getPrefCheckHiResOrderFuseAction() << " to "
        << UploadRequestComposer::mainServiceUrl() << " as " << loginText(user, "userLoginName")
        << switchNote(Preferences::getPrefDoCheckOrders(), "prefDoCheckOrders") << '\n'
        << "  looks in " << hiResSearchText() << '\n';
    // Flushed so the header reaches the console before the check runs.
    out.flush();
    ConsoleStatusView view;
    ConsoleOrderProgress progress(&view, QStringLiteral("hi-res"));
    // The account is the current user's login name and password from the preferences.
    QVariantMap info{{Key::kEdUser, user}, {Key::kEdPasswd, Preferences::getCurUserLoginPassword()}};
    HttpHiResController controller(&progress, {dryRun, {}});
    return controller.doQueryAndUploadHiResWithInfo(info);
}

OrderCheckReport OrdersCommand::runDownloads(bool dryRun, QTextStream &out)
{
    PreferenceStore &store = PreferenceStore::standard();
    out << "digital downloads: query " << Bundle::mainBundle().deploymentString(QStringLiteral("OrderServiceAPIURL"))
        << " as " << loginText(store.stringValue(PrefKey::userLoginName1).trimmed(), "userLoginName1") << " for location ["
        << store.stringValue(PrefKey::userEnteredEventName1).trimmed() << "]"
        << switchNote(Preferences::getPrefDoCheckOrdersDD(), "prefDoCheckOrdersDD") << '\n'
        << "  search folders [" << DigitalDownloadFinder::getSearchPaths().join(QStringLiteral(", ")) << "], drop into ["
        << Preferences::getLocalSourceUploadFolder() << "]\n";
    out.flush();
    OrderCheckReport report;
    // When no account can be built, the reason lands in report.problem and the otherwise empty
    // report is returned; printReport shows it as 'not served' and run counts it as unanswered.
    std::optional<QVariantMap> info = HttpDigitalDownloadController::accountFromPreferences(&report.problem);
    if (!info)
        return report;
    ConsoleStatusView view;
    ConsoleOrderProgress progress(&view, QStringLiteral("downloads"));
    HttpDigitalDownloadController controller(&progress, {dryRun, dryRun ? 0 : 3000, {}});
    return controller.doQueryAndUploadHiResWithInfo(*info);
}

int OrdersCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Help anywhere among the arguments wins, even beside unknown ones.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        out << "Usage: ardo-veridevuzare " << kSynopsis << "\n\n"
            << "Runs one hi-res order check and one digital-download check now (or only the one\n"
            << "named), as the station does every prefMinutesForCheckOrders / prefMinutesForCheckOrdersDD\n"
            << "minutes, and prints each order: where its pictures were found, what was uploaded\n"
            << "or dropped into the source folder, and what was confirmed.\n"
            << "  --dry-run   send the queries only: upload, drop, confirm and write nothing\n"
            << "Without --dry-run it refuses while the station runs (it checks by itself).\n"
            << "Exit status: 0 when every check got an answer, 1 when one could not ask or got\n"
            << "none, 2 on a usage error, 3 when the station is running.\n";
        return 0;
    }
    const Arguments parsed = parse(args);
    if (!parsed.error.isEmpty()) {
        err << "ardo-veridevuzare orders: " << parsed.error << "\nUsage: ardo-veridevuzare " << kSynopsis << '\n';
        return 2;
    }
    PreferenceRegistration::setupFactoryDefaults(PreferenceStore::standard());
    // A real check holds the station's lock while it runs: two checks would
    // serve the same orders twice.
    InstanceGuard guard;
    // A dry run takes no lock, so it can run beside a live station.
    if (!parsed.dryRun) {
        const InstanceGuard::Claim claim = guard.claim();
        // Both refusals exit 3: a live station holds the lock (its number is shown), or the lock
        // cannot be made (the guard's reason is shown).
        if (claim == InstanceGuard::Claim::HeldByAnother) {
            err << "ardo-veridevuzare orders: the station is running (pid " << guard.holderPid()
                << ") and checks orders by itself; use --dry-run to see what a check would do\n";
            return 3;
        }
        if (claim == InstanceGuard::Claim::Unusable) {
            err << "ardo-veridevuzare orders: " << guard.problem() << '\n';
            return 3;
        }
    }
    if (parsed.dryRun)
        out << "dry run: queries only; nothing is uploaded, dropped, confirmed or written\n";
    bool allAnswered = true;
    if (parsed.hiRes) {
        const OrderCheckReport report = runHiRes(parsed.dryRun, out);
        printReport(report, out);
        // Each check that ran must come back without a problem; a check not asked for leaves
        // allAnswered as it is.
        allAnswered = allAnswered && report.problem.isEmpty();
    }
    if (parsed.downloads) {
        const OrderCheckReport report = runDownloads(parsed.dryRun, out);
        printReport(report, out);
        allAnswered = allAnswered && report.problem.isEmpty();
        // Only a real run delivers, so a dry run skips the note about pictures waiting in the
        // source folder.
        if (!parsed.dryRun && report.deliveredCount() > 0)
            out << "  the delivered pictures wait in the source folder for the upload cycle\n";
    }
    return allAnswered ? 0 : 1;
}
