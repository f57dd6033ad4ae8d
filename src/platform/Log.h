#pragma once

#include <QString>

// Every log line of the process goes to its error output, prefixed with the
// time stamp, the program name and the process and thread ids. Redirecting
// the error output into the daily log file therefore captures every line.
// Callers build the text with QString::arg:
//   Log::line(QStringLiteral("moved [%1] to [%2]").arg(from, to));
class Log
{
public:
    // Longer lines are cut there, saying how much was left out.
    static constexpr qsizetype kMaxLineLength = 64 * 1024;

    // One line; a trailing newline is added when missing.
    static void line(const QString &text);

    // "Inside <class> => <operation>..." — every handler and long operation
    // logs this on entry; the detail, when given, follows the dots.
    static void inside(const char *className, const char *operation,
                       const QString &detail = QString());

    // The text exactly as given, without prefix or added newline.
    static void raw(const QString &text);

    // The program name used in the prefix (the bundle name once known).
    static void setProgramName(const QString &name);

    // Sends the error output of the whole process (our lines, the toolkit's
    // warnings, whatever a library prints) into the file at path, opened for
    // appending. The error output as it was (usually the terminal) is kept
    // for console(). Nothing changes when the file cannot be opened; why then
    // says the reason. Once a write into the file fails (a full disk, a
    // vanished volume), the error output goes back to where it was, with one
    // line saying so: no log line is ever lost for a broken log file.
    static bool redirectToFile(const QString &path, QString *why = nullptr);
    // The file the error output goes to; empty when it is not redirected.
    static QString redirectedPath();
    // One line, with the usual prefix, on the error output as it was before
    // any redirection (the operator's terminal), and in the log as well when
    // that is redirected: for what the operator must see.
    static void console(const QString &text);
    // Ends a redirection (tests, and a process that ends its log on purpose).
    static void restoreErrorOutput();
};
