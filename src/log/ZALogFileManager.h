#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class SystemInfo;

// The daily log file and its housekeeping. Once set up, the process's error
// output (where every log line goes) is appended to one file a day in
// "~/Library/Logs/Ardo", named for the day that began at 03:00 local time, so
// that a night's event stays in one file. Old files are removed at launch.
// Class operations only; the state is one per process.
class ZALogFileManager
{
public:
    ZALogFileManager() = delete;

    // What the set-up did: the file the log now goes to, or why it stays on
    // the standard error.
    struct Setup {
        bool redirected = false;
        QString path;
        QString problem;
    };

    // "~/Library/Logs/Ardo", expanded.
    static QString logFolderPath();
    // The bundle's executable name, else its display name, else
    // "ArdoLogFile", without a path extension. Pure: nothing is remembered.
    static QString applicationName();
    // The same, remembered as the process's log name (the retention passes
    // use it as their default base name).
    static QString getApplicationName();
    // The bundle's human-readable copyright, or a built-in text.
    static QString getCopyrightInfo();
    // "<hardware model> (<architecture>)".
    static QString hostModelAndArch(const SystemInfo &info);
    // now as "[YYYY/MM/dd HH:mm:ss.SSS Z]".
    static QString logDateString(const QDateTime &now = QDateTime::currentDateTime());

    // "yyyy_MM_dd" of the local date three hours before now: a new day's
    // name begins at 03:00.
    static QString dayString(const QDateTime &now);
    // "<application>_<day>.log".
    static QString logFileName(const QString &applicationName, const QDateTime &now);
    // The banner written at the top of each launch's part of the file.
    static QStringList bannerLines(const SystemInfo &info, const QString &applicationName, const QString &version);

    // Creates the folder, sends the error output into the day's file and
    // writes the banner. When the folder or file cannot be made the log
    // stays on the standard error, with one line saying so.
    static Setup setupLogFile(const QDateTime &now = QDateTime::currentDateTime());
    // Ends the redirection and forgets the process's log name.
    static void closeLogFile();
    static bool isSetUp();

    // Retention options.
    static inline const QString kSourcePath = QStringLiteral("sourcePath");
    static inline const QString kBaseName = QStringLiteral("baseName");
    static inline const QString kBeforeDate = QStringLiteral("beforeDate");
    static inline const QString kDeleteSubDirectory = QStringLiteral("deleteSubDirectory");
    static inline const QString kDeleteImmediately = QStringLiteral("deleteImmediately");

    // Removes (or trashes) the files of a folder whose names begin with the
    // base name, ignoring case, and that are older than the date. Answers
    // how many went.
    static int deleteOldLogsWithOptions(const QVariantMap &options,
                                        const QDateTime &now = QDateTime::currentDateTime());
    static bool deleteItem(const QString &path, const QDateTime &beforeDate, const QString &baseName,
                           bool deleteImmediately);

private:
    static QStringList itemsBelow(const QString &folder, bool deep);
};
