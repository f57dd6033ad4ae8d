/*
 * Runs the ctl subcommand. run checks the verb and its argument count against a fixed table,
 * connects through StationClient, and passes the remaining arguments to the verb's handler, whose
 * result becomes the exit status. Each handler makes a blocking D-Bus call on the StationInterface
 * proxy and prints the answer to standard output. Bus errors and refusals go through fail to
 * standard error. watch alone keeps running, inside the Qt event loop, until the station's bus
 * name goes away.
 */
#include "CtlCommand.h"

#include "StationInterface.h"

#include "ctl/StationBus.h"
#include "ctl/StationClient.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QTextStream>

#include <functional>
#include <map>

namespace {
const QString kPrefix = QStringLiteral("ardo-veridevuzare ctl: ");

// Every failure path exits through here with 1, which means no station or a refusal, and the ctl
// prefix goes on standard error.
int fail(const QString &text)
{
    QTextStream(stderr) << kPrefix << text << '\n';
    return 1;
}

// A call's error, or an empty text.
template <typename Reply>
QString errorOf(const Reply &reply)
{
    // Returns empty text for a successful reply, so callers read it only after checking isError.
    return reply.isError() ? QStringLiteral("the station did not answer (%1)").arg(reply.error().message()) : QString();
}

int status(StationInterface &station, const QStringList &)
{
    QDBusPendingReply<QVariantMap> reply = station.Status();
    reply.waitForFinished();
    if (reply.isError())
        return fail(errorOf(reply));
    const QVariantMap info = reply.value();
    QTextStream out(stdout);
    out << "state:      " << info.value(StationBus::kState).toString() << '\n'
        << "remaining:  " << info.value(StationBus::kCountRemaining).toString() << '\n'
        << "current:    " << info.value(StationBus::kCurrentItem).toString() << '\n'
        << "last error: " << info.value(StationBus::kLastError).toString() << '\n'
        << "pid:        " << info.value(StationBus::kPid).toLongLong() << '\n';
    return 0;
}

int accepted(const QDBusPendingReply<QString> &pending)
{
    QDBusPendingReply<QString> reply = pending;
    reply.waitForFinished();
    if (reply.isError())
        return fail(errorOf(reply));
    QTextStream(stdout) << reply.value() << '\n';
    // The station's answer is printed whatever it is, but the exit status is 0 only when it equals
    // kAccepted exactly.
    return reply.value() == StationBus::kAccepted ? 0 : 1;
}

int getValue(StationInterface &station, const QStringList &args)
{
    // Settings answers a status text and a list. The read counts only with the success text and
    // exactly three list entries, and the third entry is the value that gets printed.
    QDBusPendingReply<QString, QStringList> reply = station.Settings(QStringLiteral("getValue"), args.at(0), QString());
    reply.waitForFinished();
    if (reply.isError())
        return fail(errorOf(reply));
    if (reply.argumentAt<0>() != StationBus::kSettingsSuccess)
        return fail(QStringLiteral("%1 cannot be read (%2)").arg(args.at(0), reply.argumentAt<0>()));
    const QStringList values = reply.argumentAt<1>();
    if (values.size() != 3)
        return fail(QStringLiteral("%1 has no value").arg(args.at(0)));
    QTextStream(stdout) << values.at(2) << '\n';
    return 0;
}

int setValue(StationInterface &station, const QStringList &args)
{
    // The station judges both the key and the value itself. A refusal comes back as a non-success
    // status text, not as a bus error.
    QDBusPendingReply<QString, QStringList> reply = station.Settings(QStringLiteral("setValue"), args.at(0), args.at(1));
    reply.waitForFinished();
    if (reply.isError())
        return fail(errorOf(reply));
    if (reply.argumentAt<0>() != StationBus::kSettingsSuccess)
        return fail(QStringLiteral("%1 was not set (%2): the key must be one of the scripting settings, yes/no keys take "
                                   "yes or no, numbers must be above 0").arg(args.at(0), reply.argumentAt<0>()));
    QTextStream(stdout) << reply.argumentAt<0>() << '\n';
    return 0;
}

int quit(StationInterface &station, const QStringList &)
{
    // The pid is asked for before Quit because the station may be gone afterwards. If that Status
    // call fails, the messages show pid 0.
    QDBusPendingReply<QVariantMap> info = station.Status();
    info.waitForFinished();
    QDBusPendingReply<> reply = station.Quit();
    reply.waitForFinished();
    if (reply.isError())
        return fail(errorOf(reply));
    const qint64 pid = info.isValid() ? info.value().value(StationBus::kPid).toLongLong() : 0;
    // Polls until the station's name has no owner, for at most kQuitWaitMs. With 60000 ms the
    // message reads 60 seconds.
    if (!StationClient::waitForStationToEnd(CtlCommand::kQuitWaitMs, station.connection()))
        return fail(QStringLiteral("the station (pid %1) took the request but is still running after %2 seconds")
                        .arg(pid).arg(CtlCommand::kQuitWaitMs / 1000));
    QTextStream(stdout) << "the station (pid " << pid << ") quit\n";
    return 0;
}

int watch(StationInterface &station, const QStringList &)
{
    QTextStream out(stdout);
    // Each StatusChanged signal prints as space-separated key=value pairs in the map's key order.
    // Qt::endl flushes, so a pipe sees each line at once.
    QObject::connect(&station, &StationInterface::StatusChanged, [&out](const QVariantMap &info) {
        QStringList parts;
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            parts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
        out << parts.join(QLatin1Char(' ')) << Qt::endl;
    });
    // Unregistration of the name is how watch learns the station ended, and its handler makes exec
    // return 0. out and watcher stay valid because exec runs inside this function.
    QDBusServiceWatcher watcher(StationBus::kServiceName, station.connection(),
                                QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&out] {
        out << "the station has quit" << Qt::endl;
        QCoreApplication::exit(0);
    });
    out << "watching the station; Ctrl-C ends" << Qt::endl;
    return QCoreApplication::exec();
}

struct Verb {
    int arguments;
    std::function<int(StationInterface &, const QStringList &)> run;
};

const std::map<QString, Verb> &verbs()
{
    // The table is built once, on first use. start maps to SynchronizeAgain and pause maps to
    // Pause, and both are judged by accepted.
    static const std::map<QString, Verb> table = {
        {QStringLiteral("status"), {0, status}},
        {QStringLiteral("start"), {0, [](StationInterface &s, const QStringList &) { return accepted(s.SynchronizeAgain()); }}},
        {QStringLiteral("pause"), {0, [](StationInterface &s, const QStringList &) { return accepted(s.Pause()); }}},
        {QStringLiteral("get"), {1, getValue}},
        {QStringLiteral("set"), {2, setValue}},
        {QStringLiteral("quit"), {0, quit}},
        {QStringLiteral("watch"), {0, watch}},
    };
    return table;
}
} // namespace

QString CtlCommand::usage()
{
    return QStringLiteral(
        "Usage: ardo-veridevuzare ctl COMMAND\n\n"
        "Steers the station running on this session bus (com.zanthera.ArdoVeriDevuzare).\n"
        "  status          the cycle's state, the pictures remaining, the current picture, the last error\n"
        "  start           start a synchronize pass\n"
        "  pause           pause the cycle\n"
        "  get KEY         one of userEnteredEventName, userLoginName, userLoginPassword,\n"
        "                  prefSecondsBetweenScans\n"
        "  set KEY VALUE   one of the three names above, prefSecondsBetweenScans or\n"
        "                  prefDaysOldBeforeDeleting (a number above 0), or a yes/no key:\n"
        "                  prefShowPreviewWhenUploading, prefDeleteEmptyFtpFolders,\n"
        "                  prefAutoSynchronize, prefUseEventName, prefDoUseDeleteOldPhotos,\n"
        "                  prefAutoStartUploadAtStartup\n"
        "  quit            quit the station in order and wait for it to end\n"
        "  watch           print each change of state and remaining count as it comes\n"
        "Exit status: 0 done, 1 no station runs or it refused, 2 usage error.\n");
}

int CtlCommand::run(const QStringList &args)
{
    // No arguments is a usage error: usage goes to standard error and the exit is 2. An explicit
    // --help or -h prints usage to standard output and exits 0.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? QTextStream(stderr) : QTextStream(stdout)) << usage();
        return args.isEmpty() ? 2 : 0;
    }
    const auto verb = verbs().find(args.first());
    // The count must match exactly. For example, "set prefUploadMovie" gives one argument where
    // set needs two, so it prints usage and exits 2 before any bus call.
    if (verb == verbs().end() || args.size() - 1 != verb->second.arguments) {
        QTextStream(stderr) << kPrefix << "'" << args.join(QLatin1Char(' ')) << "' is not a ctl command\n\n" << usage();
        return 2;
    }
    QString error;
    // With no session bus or no station, the exit is 1, with StationClient's reason.
    const std::unique_ptr<StationInterface> station = StationClient::connect(&error);
    if (!station)
        return fail(error);
    return verb->second.run(*station, args.mid(1));
}
