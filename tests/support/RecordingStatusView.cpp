#include "RecordingStatusView.h"

#include <QMutexLocker>

void RecordingStatusView::setCallbackStatus(const QString &text, bool isError)
{
    QMutexLocker l(&fMutex);
    fCallback.append({text, isError});
}

void RecordingStatusView::setUploadStatus(const QString &text)
{
    QMutexLocker l(&fMutex);
    fUpload.append(text);
}

void RecordingStatusView::setFileName(const QString &text)
{
    QMutexLocker l(&fMutex);
    fFileName = text;
}

void RecordingStatusView::setProgressRunning(bool running)
{
    QMutexLocker l(&fMutex);
    fProgress = running;
}

void RecordingStatusView::setPauseButton(const QString &title, bool enabled)
{
    QMutexLocker l(&fMutex);
    fPauseTitle = title;
    fPauseEnabled = enabled;
}

void RecordingStatusView::setSourcePaths(const QString &, const QString &)
{
}

void RecordingStatusView::beep()
{
    QMutexLocker l(&fMutex);
    ++fBeeps;
}

RecordingStatusView::Line RecordingStatusView::callbackStatus() const
{
    QMutexLocker l(&fMutex);
    return fCallback.isEmpty() ? Line{} : fCallback.last();
}

QList<RecordingStatusView::Line> RecordingStatusView::callbackHistory() const
{
    QMutexLocker l(&fMutex);
    return fCallback;
}

QString RecordingStatusView::uploadStatus() const
{
    QMutexLocker l(&fMutex);
    return fUpload.isEmpty() ? QString() : fUpload.last();
}

QStringList RecordingStatusView::uploadHistory() const
{
    QMutexLocker l(&fMutex);
    return fUpload;
}

QString RecordingStatusView::fileName() const
{
    QMutexLocker l(&fMutex);
    return fFileName;
}

bool RecordingStatusView::progressRunning() const
{
    QMutexLocker l(&fMutex);
    return fProgress;
}

QString RecordingStatusView::pauseTitle() const
{
    QMutexLocker l(&fMutex);
    return fPauseTitle;
}

bool RecordingStatusView::pauseEnabled() const
{
    QMutexLocker l(&fMutex);
    return fPauseEnabled;
}

int RecordingStatusView::beeps() const
{
    QMutexLocker l(&fMutex);
    return fBeeps;
}

void RecordingStatusView::clear()
{
    QMutexLocker l(&fMutex);
    fCallback.clear();
    fUpload.clear();
    fFileName.clear();
    fBeeps = 0;
}
