#pragma once

#include "engine/StatusView.h"

#include <mutex>

// The status lines of --headless: each change is printed on the standard
// output with a time stamp. Errors carry a "!!" marker (and red colour on a
// terminal) so that they stand out in a scrolling console or a captured log.
class ConsoleStatusView : public StatusView
{
public:
    ConsoleStatusView();

    void setCallbackStatus(const QString &text, bool isError) override;
    void setUploadStatus(const QString &text) override;
    void setFileName(const QString &text) override;
    void setProgressRunning(bool running) override;
    void setPauseButton(const QString &title, bool enabled) override;
    void setSourcePaths(const QString &uploadMainPath, const QString &sourceFolder) override;
    void beep() override;

    // One line of the given kind ("status", "cleanup"...), as the others.
    void printLine(const QString &kind, const QString &text, bool isError = false);

private:
    void print(const QString &line, const QString &text, bool isError = false);

    std::mutex fMutex;
    bool fColour;
    QString fLastCallback;
    QString fLastUpload;
};
