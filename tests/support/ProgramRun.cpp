/*
 * Launches the built program with its own home, XDG folders, bundle and session bus. The
 * environment lives in one member that is pushed to the long-running process on every change and
 * copied by each one-shot command, so settings made before start() or command() take effect.
 * Standard error, and optionally standard output, go to files in the home that output() and
 * errorOutput() read back.
 */
#include "ProgramRun.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTest>

ProgramRun::ProgramRun(const QString &home, const QString &bundle, const QString &label)
    : fBus(std::make_shared<PrivateSessionBus>()), fHome(home), fSuffix(label.isEmpty() ? QString() : QLatin1Char('-') + label)
{
    QDir().mkpath(home);
    fEnvironment = QProcessEnvironment::systemEnvironment();
    // Without a bus the child inherits this process's bus address from the system environment, so
    // the failure is only warned about.
    if (fBus->isRunning())
        fEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), fBus->address());
    else
        qWarning().noquote() << fBus->error();
    fEnvironment.insert(QStringLiteral("HOME"), home);
    fEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    fEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    fEnvironment.insert(QStringLiteral("ARDO_BUNDLE"), bundle);
    fProcess.setProcessEnvironment(fEnvironment);
}

QString ProgramRun::program()
{
    // ARDO_BUILD_DIR in the environment overrides the directory compiled in.
    return qEnvironmentVariable("ARDO_BUILD_DIR", QStringLiteral(ARDO_BUILD_DIR)) + QStringLiteral("/ardo-veridevuzare");
}

void ProgramRun::shareBusWith(const ProgramRun &other)
{
    // Ownership is shared, so the other run's daemon lives until both runs are gone, and this
    // run's own bus stops if nothing else holds it.
    fBus = other.fBus;
    setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), fBus->address());
}

void ProgramRun::setEnvironmentVariable(const QString &name, const QString &value)
{
    fEnvironment.insert(name, value);
    fProcess.setProcessEnvironment(fEnvironment);
}

bool ProgramRun::writeDefaults(const QVariantMap &preferences, QString *error)
{
    // Keys go in the map's sorted order, and the loop stops at the first failure, leaving earlier
    // keys written. error is written without a null check. For example, {"a": true} runs defaults
    // write a -bool YES.
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) {
        QStringList args{QStringLiteral("defaults"), QStringLiteral("write"), it.key()};
        switch (it.value().typeId()) {
        case QMetaType::Bool:
            args << QStringLiteral("-bool") << (it.value().toBool() ? QStringLiteral("YES") : QStringLiteral("NO"));
            break;
        case QMetaType::Int:
            args << QStringLiteral("-int") << it.value().toString();
            break;
        case QMetaType::Double:
            args << QStringLiteral("-float") << it.value().toString();
            break;
        default:
            args << QStringLiteral("-string") << it.value().toString();
        }
        const Result result = command(args, 10000);
        if (result.exitCode != 0) {
            *error = QStringLiteral("defaults write %1 failed: %2").arg(it.key(), result.err);
            return false;
        }
    }
    return true;
}

ProgramRun::Result ProgramRun::command(const QStringList &args, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(fEnvironment);
    process.start(program(), args);
    Result result;
    // A command that does not finish in time is killed and keeps exit code -1 with "timed out" in
    // err; a crash also gives -1.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void ProgramRun::start(const QStringList &args, bool outputFile)
{
    // The old error file is removed so that errorOutput() shows only this run.
    QFile::remove(errorFile());
    fOutput.clear();
    fOutputInFile = outputFile;
    if (outputFile)
        fProcess.setStandardOutputFile(this->outputFile());
    fProcess.setProcessEnvironment(fEnvironment);
    fProcess.setStandardErrorFile(errorFile());
    fProcess.start(program(), QStringList{QStringLiteral("--headless")} + args);
}

bool ProgramRun::waitForEnd(int ms)
{
    // Spins the event loop while waiting, so the process's state change is seen; false means it
    // was still running after ms.
    return QTest::qWaitFor([this] { return fProcess.state() == QProcess::NotRunning; }, ms);
}

QString ProgramRun::output()
{
    if (fOutputInFile) {
        QFile file(outputFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Reading drains the pipe, so text already read is kept in fOutput, and each call returns
    // everything since start().
    fOutput += QString::fromUtf8(fProcess.readAllStandardOutput());
    return fOutput;
}

QString ProgramRun::errorOutput() const
{
    QFile file(errorFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
