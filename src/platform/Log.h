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
};
