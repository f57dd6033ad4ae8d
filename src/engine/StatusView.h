#pragma once

#include <QString>

// Everything the upload cycle shows the operator goes through this interface:
// the main window, the console of --headless and the recording view of the
// tests implement it. The cycle calls it from any thread; an implementation
// that touches widgets forwards to the main thread without waiting.
class StatusView
{
public:
    virtual ~StatusView() = default;

    // The callback status line, red for errors.
    virtual void setCallbackStatus(const QString &text, bool isError) = 0;
    // The upload status line.
    virtual void setUploadStatus(const QString &text) = 0;
    // The file-name line.
    virtual void setFileName(const QString &text) = 0;
    virtual void setProgressRunning(bool running) = 0;
    // The pause/resume button ("Pause" or "Resume").
    virtual void setPauseButton(const QString &title, bool enabled) = 0;
    // The upload main path and source folder path fields.
    virtual void setSourcePaths(const QString &uploadMainPath, const QString &sourceFolder) = 0;
    // A short audible warning (the console prints a bell marker).
    virtual void beep() = 0;
    // The picture being uploaded, for a preview; an empty path clears it.
    // Only the cycle decides when ("prefShowPreviewWhenUploading"); a view
    // without a picture area ignores it.
    virtual void showPreview(const QString &picturePath) { (void)picturePath; }
};
