/*
 * Keeps every status change under one mutex, so the engine may write from its threads while the
 * test reads. Callback and upload texts keep their whole history, and the current value is the
 * last entry. The file name, progress, pause button and beep count keep only their latest state.
 */
#include "RecordingStatusView.h"

#include <mutex>

void RecordingStatusView::setCallbackStatus(const QString &text, bool isError)
{
    std::lock_guard l(fMutex);
    fCallback.append({text, isError});
}

void RecordingStatusView::setUploadStatus(const QString &text)
{
    std::lock_guard l(fMutex);
    fUpload.append(text);
}

void RecordingStatusView::setFileName(const QString &text)
{
    std::lock_guard l(fMutex);
    fFileName = text;
}

void RecordingStatusView::setProgressRunning(bool running)
{
    std::lock_guard l(fMutex);
    fProgress = running;
}

void RecordingStatusView::setPauseButton(const QString &title, bool enabled)
{
    std::lock_guard l(fMutex);
    fPauseTitle = title;
    fPauseEnabled = enabled;
}

// Source paths are not recorded.
void RecordingStatusView::setSourcePaths(const QString &, const QString &)
{
}

void RecordingStatusView::beep()
{
    std::lock_guard l(fMutex);
    ++fBeeps;
}

RecordingStatusView::Line RecordingStatusView::callbackStatus() const
{
    std::lock_guard l(fMutex);
    // Before any callback status, this is an empty line that is not an error.
    return fCallback.isEmpty() ? Line{} : fCallback.last();
}

QList<RecordingStatusView::Line> RecordingStatusView::callbackHistory() const
{
    std::lock_guard l(fMutex);
    return fCallback;
}

QString RecordingStatusView::uploadStatus() const
{
    std::lock_guard l(fMutex);
    return fUpload.isEmpty() ? QString() : fUpload.last();
}

QStringList RecordingStatusView::uploadHistory() const
{
    std::lock_guard l(fMutex);
    return fUpload;
}

QString RecordingStatusView::fileName() const
{
    std::lock_guard l(fMutex);
    return fFileName;
}

bool RecordingStatusView::progressRunning() const
{
    std::lock_guard l(fMutex);
    return fProgress;
}

QString RecordingStatusView::pauseTitle() const
{
    std::lock_guard l(fMutex);
    return fPauseTitle;
}

bool RecordingStatusView::pauseEnabled() const
{
    std::lock_guard l(fMutex);
    return fPauseEnabled;
}

int RecordingStatusView::beeps() const
{
    std::lock_guard l(fMutex);
    return fBeeps;
}

// Only the histories, the file name and the beep count are reset; progress and the pause button
// keep their state.
void RecordingStatusView::clear()
{
    std::lock_guard l(fMutex);
    fCallback.clear();
    fUpload.clear();
    fFileName.clear();
    fBeeps = 0;
}
