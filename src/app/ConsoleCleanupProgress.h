#pragma once

#include "files/CleanupProgress.h"

#include <QElapsedTimer>

#include <mutex>

class ConsoleStatusView;

// The maintenance window of --headless: the cleanup passes' lines become
// "cleanup" status lines on the console. Line 2 changes with every file of a
// large mirror, so it is shown at most once a second; the summary at the end
// says what the pass did.
class ConsoleCleanupProgress : public CleanupProgress
{
public:
    explicit ConsoleCleanupProgress(ConsoleStatusView *view);

    void open(const QString &line1) override;
    void setLine2(const QString &text) override;
    void close(const QString &summary) override;

private:
    ConsoleStatusView *fView;
    std::mutex fMutex;
    QElapsedTimer fSinceLine2;
};
