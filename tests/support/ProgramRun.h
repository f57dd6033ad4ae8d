#pragma once

#include "support/PrivateSessionBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// The built program run as an operator runs it, with a home folder (so its
// settings, logs and ledger), a bundle and a session bus of its own. Commands run to their
// end; --headless runs are started and waited for.
class ProgramRun
{
public:
    // label: names the output files of this run when several runs share
    // one home ("stderr-<label>.txt").
    ProgramRun(const QString &home, const QString &bundle, const QString &label = QString());

    static QString program();
    QString home() const { return fHome; }
    // The session bus of this run's processes.
    PrivateSessionBus &bus() { return *fBus; }
    // Runs on the bus of another run of the same home from now on.
    void shareBusWith(const ProgramRun &other);

    // For the runs and commands started from now on.
    void setEnvironmentVariable(const QString &name, const QString &value);
    QProcessEnvironment &environment() { return fEnvironment; }

    // Writes every preference with the program's own defaults command.
    bool writeDefaults(const QVariantMap &preferences, QString *error);

    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // A command (report, cleanup, ...) to its end.
    Result command(const QStringList &args, int timeoutMs = 30000) const;

    // ardo-veridevuzare --headless ARGS; the error output goes to errorFile().
    // With outputFile, the standard output goes to outputFile() too, so that
    // a process it starts (a relaunch) goes on writing where it did.
    void start(const QStringList &args, bool outputFile = false);
    bool waitForEnd(int ms);
    QProcess &process() { return fProcess; }
    QString output();      // the standard output so far
    QString errorOutput() const;
    QString errorFile() const { return fHome + QStringLiteral("/stderr%1.txt").arg(fSuffix); }
    QString outputFile() const { return fHome + QStringLiteral("/stdout%1.txt").arg(fSuffix); }

private:
    std::shared_ptr<PrivateSessionBus> fBus;
    QString fHome;
    QString fSuffix;
    bool fOutputInFile = false;
    QProcessEnvironment fEnvironment;
    QProcess fProcess;
    QString fOutput;
};
