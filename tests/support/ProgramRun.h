#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The built program run as an operator runs it, with a home folder (so its
// settings, logs and ledger) and a bundle of its own. Commands run to their
// end; --headless runs are started and waited for.
class ProgramRun
{
public:
    ProgramRun(const QString &home, const QString &bundle);

    static QString program();
    QString home() const { return fHome; }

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
    void start(const QStringList &args);
    bool waitForEnd(int ms);
    QProcess &process() { return fProcess; }
    QString output();      // the standard output so far
    QString errorOutput() const;
    QString errorFile() const { return fHome + QStringLiteral("/stderr.txt"); }

private:
    QString fHome;
    QProcessEnvironment fEnvironment;
    QProcess fProcess;
    QString fOutput;
};
