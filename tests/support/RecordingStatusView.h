/*
 * Declares a status view that records what it is told and lets tests read either the latest value
 * or the whole history.
 */
#pragma once

#include "engine/StatusView.h"

#include <QStringList>

#include <mutex>

// A StatusView for tests: records every change so that a test can read the
// lines as the operator would have seen them.
class RecordingStatusView : public StatusView
{
public:
    // One callback status as shown: its text and whether it was marked as an error.
    struct Line {
        QString text;
        bool isError = false;
    };

    void setCallbackStatus(const QString &text, bool isError) override;
    void setUploadStatus(const QString &text) override;
    void setFileName(const QString &text) override;
    void setProgressRunning(bool running) override;
    void setPauseButton(const QString &title, bool enabled) override;
    void setSourcePaths(const QString &uploadMainPath, const QString &sourceFolder) override;
    void beep() override;

    Line callbackStatus() const;
    QList<Line> callbackHistory() const;
    QString uploadStatus() const;
    QStringList uploadHistory() const;
    QString fileName() const;
    bool progressRunning() const;
    QString pauseTitle() const;
    bool pauseEnabled() const;
    int beeps() const;
    void clear();

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex fMutex;
    QList<Line> fCallback;
    QStringList fUpload;
    QString fFileName;
    bool fProgress = false;
    // These are what pauseTitle() and pauseEnabled() give before any setPauseButton() call.
    QString fPauseTitle = QStringLiteral("Pause");
    bool fPauseEnabled = true;
    int fBeeps = 0;
};
