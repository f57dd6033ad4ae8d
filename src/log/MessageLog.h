#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The message log: a short plain-text record of the application's life
// (launch, quit, version, forced restarts), one time-stamped entry a line,
// recreated at every launch. It lies beside the bundle folder, named for the
// bundle ("<name>Log.txt"), or in the log folder when the bundle's folder
// cannot be written (an installed bundle). Entries may come from any thread;
// each is written whole and flushed at once.
class MessageLog
{
public:
    MessageLog() = delete;

    // An entry holds at most this many bytes, line break included; a longer
    // message is cut (at a character boundary).
    static constexpr qsizetype kMaxEntryBytes = 1024;

    // "<display name, else name>Log.txt".
    static QString fileName();
    // Opens the log for writing (an existing file is emptied): in the
    // folder that holds the bundle, else in fallbackFolder. Answers the path
    // it writes, or an empty string (logged) when neither could be opened.
    static QString InitLog();
    static QString InitLog(const QString &bundleFolder, const QString &fallbackFolder);
    static void CloseLog();
    static bool isOpen();
    static QString path();

    // One entry with the current time; with echo the text is logged too, as
    // "NSLog = <text>". Writes nothing but a log line once the log is closed.
    static void LogMessage(const QString &text, bool echo = false);
    // A lifecycle milestone: one log line, and the same text as an entry.
    static void myNSLog(const QString &text);
    // The entry's bytes: "[<Www Mmm dd hh:mm:ss yyyy>] ==> <text>\n".
    static QByteArray formatEntry(const QString &text, const QDateTime &when);
    // when in the C library's fixed 24-character form, e.g.
    // "Sat Dec  5 19:44:06 2026" (English names, whatever the locale).
    static QByteArray ctimeText(const QDateTime &when);
};
