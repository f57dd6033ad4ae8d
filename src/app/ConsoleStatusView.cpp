/*
 * Prints each change of the headless status view as one time-stamped line on standard output, and
 * every public call goes through the one mutex. Each setter takes the lock, decides whether the
 * text is worth printing, and passes a label and the text to the private print. print formats the
 * line, colours errors only when standard output is a terminal, and flushes at once. Callback and
 * upload texts remember their last value so that a repeat prints nothing, while the progress and
 * source-path calls print nothing at all.
 */
#include "ConsoleStatusView.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>
#include <unistd.h>

ConsoleStatusView::ConsoleStatusView()
    : fColour(::isatty(STDOUT_FILENO) == 1)
{
}

void ConsoleStatusView::print(const QString &line, const QString &text, bool isError)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    QString body = text;
    // A multi-line message stays one log line, so "a\nb" prints as "a | b".
    body.replace(QLatin1Char('\n'), QLatin1String(" | "));
    // The label is padded to 9 characters so that the texts line up: "status" becomes "status   ".
    // An error puts "!! " before the body.
    QString out = QStringLiteral("[%1] %2 %3%4").arg(stamp, line.leftJustified(9), isError ? QStringLiteral("!! ") : QString(), body);
    if (isError && fColour)
        out = QStringLiteral("\x1b[31m") + out + QStringLiteral("\x1b[0m");
    out += QLatin1Char('\n');
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushing each line lets a captured log or a pipe see it at once, not when the buffer fills.
    std::fflush(stdout);
}

void ConsoleStatusView::setCallbackStatus(const QString &text, bool isError)
{
    // print takes no lock itself, so every caller holds fMutex while it runs and lines from
    // different threads do not interleave.
    std::lock_guard locker(fMutex);
    if (text.isEmpty() || text == fLastCallback)
        return; // clearing the line prints nothing; repeats are noise
    fLastCallback = text;
    print(QStringLiteral("status"), text, isError);
}

void ConsoleStatusView::setUploadStatus(const QString &text)
{
    std::lock_guard locker(fMutex);
    if (text.isEmpty() || text == fLastUpload)
        return;
    fLastUpload = text;
    print(QStringLiteral("upload"), text);
}

void ConsoleStatusView::setFileName(const QString &text)
{
    std::lock_guard locker(fMutex);
    if (!text.isEmpty())
        print(QStringLiteral("file"), text);
}

void ConsoleStatusView::setProgressRunning(bool)
{
}

void ConsoleStatusView::setPauseButton(const QString &title, bool enabled)
{
    std::lock_guard locker(fMutex);
    // A disabled button is still printed, with its state appended to the title.
    print(QStringLiteral("button"), enabled ? title : title + QStringLiteral(" (disabled)"));
}

void ConsoleStatusView::setSourcePaths(const QString &, const QString &)
{
}

void ConsoleStatusView::printLine(const QString &kind, const QString &text, bool isError)
{
    std::lock_guard locker(fMutex);
    print(kind, text, isError);
}

void ConsoleStatusView::beep()
{
    std::lock_guard locker(fMutex);
    print(QStringLiteral("beep"), QStringLiteral("\a"));
}
