/*
 * Runs the Python service scripts as child processes and reads what they leave in the work folder.
 * start() writes the rules and, when none exists yet, an empty order book, then clears the
 * journal, launches the service and waits for the port it prints. journal() parses the request log
 * line by line. The static helpers copy the build's bundle and can make that copy this process's
 * bundle.
 */
#include "StandInService.h"

#include "platform/Bundle.h"
#include "platform/PlistConverter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");

QString serviceScript(const char *name)
{
    return QStringLiteral(ARDO_SOURCE_DIR "/service/") + QLatin1String(name);
}
} // namespace

StandInService::StandInService(const QString &workFolder) : fWork(QDir::cleanPath(workFolder))
{
    QDir().mkpath(fWork);
}

StandInService::~StandInService()
{
    stop();
}

bool StandInService::start(const QByteArray &rulesJson)
{
    if (!setRules(rulesJson))
        return false;
    // An order book set before start() is kept; otherwise an empty object is written.
    if (!QFile::exists(fWork + QStringLiteral("/orders.json")) && !setOrders("{}"))
        return false;
    // Removing the journal first makes journal() show only this run's requests.
    QFile::remove(fWork + QStringLiteral("/journal.jsonl"));
    fProcess.setStandardErrorFile(fWork + QStringLiteral("/standin.log"));
    fProcess.start(kPython, {serviceScript("standin.py"), QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--journal"), fWork + QStringLiteral("/journal.jsonl"),
                             QStringLiteral("--rules"), fWork + QStringLiteral("/rules.json"),
                             QStringLiteral("--orders"), fWork + QStringLiteral("/orders.json"),
                             QStringLiteral("--access-value"), accessValue()});
    if (!fProcess.waitForStarted(10000))
        return fail(QStringLiteral("the stand-in did not start: ") + fProcess.errorString());
    QByteArray out;
    const QDeadlineTimer deadline(15000);
    // Reads until the first full line or 15 seconds, polling every 200 ms. A process that has
    // already ended fails at once with its log.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (fProcess.state() != QProcess::Running)
            return fail(QStringLiteral("the stand-in ended at once: ") + log());
        fProcess.waitForReadyRead(200);
        out += fProcess.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("PORT "))
        return fail(QStringLiteral("the stand-in printed no port: ") + QString::fromUtf8(out) + log());
    // "PORT 54321" gives 54321; text that is not a number gives 0 and fails below.
    fPort = quint16(line.mid(5).toUInt());
    // fail() returns false, so this yields true only for a nonzero port and otherwise records why.
    return fPort != 0 || fail(QStringLiteral("bad port line: ") + QString::fromUtf8(line));
}

void StandInService::stop()
{
    // Returns at once when nothing runs, so the destructor may follow an explicit stop().
    if (fProcess.state() == QProcess::NotRunning)
        return;
    fProcess.terminate();
    if (!fProcess.waitForFinished(5000)) {
        fProcess.kill();
        fProcess.waitForFinished(2000);
    }
}

QString StandInService::log() const
{
    QFile file(fWork + QStringLiteral("/standin.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool StandInService::setRules(const QByteArray &rulesJson)
{
    return replaceFile(QStringLiteral("rules.json"), rulesJson);
}

bool StandInService::setOrders(const QByteArray &ordersJson)
{
    return replaceFile(QStringLiteral("orders.json"), ordersJson);
}

bool StandInService::replaceFile(const QString &name, const QByteArray &bytes)
{
    // Written aside and renamed, so the service never reads half a file.
    const QString path = fWork + QLatin1Char('/') + name;
    const QString temp = path + QStringLiteral(".new");
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write ") + temp);
    file.close();
    // QFile::rename does not replace an existing file, so the old one is removed first.
    QFile::remove(path);
    return QFile::rename(temp, path) || fail(QStringLiteral("cannot rename ") + temp);
}

QList<QJsonObject> StandInService::journal() const
{
    QList<QJsonObject> entries;
    QFile file(fWork + QStringLiteral("/journal.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // A line is complete once its newline is there; the last one may still be written.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The piece after the final newline is skipped, so "a\nb\nc" yields a and b. Blank lines are
    // skipped, and a line that is not a JSON object gives an empty object.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (!lines.at(i).trimmed().isEmpty())
            entries << QJsonDocument::fromJson(lines.at(i)).object();
    return entries;
}

QStringList StandInService::receivedPictures() const
{
    QStringList names;
    for (const QJsonObject &entry : journal())
        for (const QJsonValue &part : entry.value(QStringLiteral("files")).toArray())
            if (part.toObject().value(QStringLiteral("field")).toString() == QLatin1String("imgfile"))
                names << part.toObject().value(QStringLiteral("name")).toString();
    return names;
}

int StandInService::timesReceived(const QString &fileName) const
{
    return int(receivedPictures().count(fileName));
}

QString StandInService::buildBundle()
{
    // Read once on the first call, so later changes to ARDO_BUNDLE do not move it.
    static const QString original =
        qEnvironmentVariable("ARDO_BUNDLE", QStringLiteral(ARDO_BUILD_DIR "/Ardo-VeriDevuzare.bundle"));
    return original;
}

QString StandInService::accessValue()
{
    const auto deployment =
        PlistConverter::dictionaryFromFile(buildBundle() + QStringLiteral("/Resources/Deployment.plist"));
    // Empty when the plist cannot be read.
    return deployment ? deployment->value(QStringLiteral("AccessValue")).toString() : QString();
}

bool StandInService::makeBundle(quint16 port, const QString &destination, QString *error)
{
    QProcess process;
    process.start(kPython, {serviceScript("make_bundle.py"), buildBundle(), destination,
                            QStringLiteral("--port"), QString::number(port), QStringLiteral("--force")});
    // Success needs a finish within 30 seconds, a normal exit and exit code 0. error may be null
    // here.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (error)
        *error = QStringLiteral("make_bundle.py failed: ") + QString::fromUtf8(process.readAllStandardError());
    return false;
}

bool StandInService::useBundleFor(quint16 port, const QString &destination, QString *error)
{
    buildBundle(); // remembered before ARDO_BUNDLE changes
    if (!makeBundle(port, destination, error))
        return false;
    // From here ARDO_BUNDLE points at the copy, and the main bundle is reloaded to read it.
    qputenv("ARDO_BUNDLE", QDir(destination).absolutePath().toUtf8());
    Bundle::mainBundle().reload();
    return true;
}

bool StandInService::fail(const QString &why)
{
    // Keeps the reason for error() and returns false, so callers can return fail(...) directly.
    fError = why;
    return false;
}
