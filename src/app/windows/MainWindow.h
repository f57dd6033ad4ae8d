#pragma once

#include "engine/StatusView.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;

// The station's main window: the callback status line (red for errors), the
// upload status line, the file-name line, the progress bar, the event name,
// the pictures remaining, the picture being uploaded, and the start,
// pause/resume and settings buttons. It shows what the cycle tells its
// StatusView (from any thread; forwarded to the window's thread without
// waiting) and turns the buttons into signals; it holds no cycle logic.
class MainWindow : public QMainWindow, public StatusView
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- StatusView ---------------------------------------------------------
    void setCallbackStatus(const QString &text, bool isError) override;
    void setUploadStatus(const QString &text) override;
    void setFileName(const QString &text) override;
    void setProgressRunning(bool running) override;
    void setPauseButton(const QString &title, bool enabled) override;
    void setSourcePaths(const QString &uploadMainPath, const QString &sourceFolder) override;
    void beep() override;
    void showPreview(const QString &picturePath) override;

    // --- fields set at launch ---------------------------------------------------
    void showVersion(const QString &versionField, const QString &copyright, const QString &systemVersion);
    // The Quit key: Ctrl+Q, or none when "prefDisableCmdQ" is YES.
    void applyQuitKeyRule(bool disableQuitKey);
    // Closing the window hides it when there is another way back to it (the
    // tray item); otherwise it is the Quit command.
    void setHidesOnClose(bool hides) { fHidesOnClose = hides; }

    // --- what the window shows (tests, screenshots) -------------------------------
    QString callbackStatus() const;
    bool isCallbackStatusError() const;
    QString uploadStatus() const;
    QString fileName() const;
    bool isProgressRunning() const;
    QPushButton *synchronizeButton() const { return fSynchronize; }
    QPushButton *pauseButton() const { return fPause; }
    QPushButton *settingsButton() const { return fSettings; }
    QAction *quitAction() const { return fQuit; }
    QString eventName() const;
    QString remainingCount() const;
    bool isShowingPreview() const;

signals:
    void synchronizeClicked();
    void pauseClicked();
    void settingsClicked();
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    QWidget *buildStatusBox();
    QWidget *buildFooter();
    void onOwnThread(std::function<void()> work);
    void showEventName();
    void showRemainingCount(const QString &count);

    QLabel *fEventName;
    QLabel *fRemaining;
    QLabel *fSourceFolder;
    QLabel *fCallbackStatus;
    QLabel *fUploadStatus;
    QLabel *fFileName;
    QProgressBar *fProgress;
    QLabel *fPreview;
    QPushButton *fSynchronize;
    QPushButton *fPause;
    QPushButton *fSettings;
    QLabel *fSystem;
    QLabel *fVersion;
    QLabel *fCopyright;
    QAction *fQuit = nullptr;
    bool fHidesOnClose = false;
};
