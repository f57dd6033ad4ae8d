#pragma once

#include <QObject>

#include <memory>

class FolderScanner;
class HttpController;
class StatusView;
class UploadCycle;
class UploadOutcomeHandler;
class LoginSets;

// The application controller: owns the upload cycle and its collaborators
// (the scan, the request controller, the outcome handlers), runs the launch
// steps in their order and the orderly quit.
class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(StatusView *view, QObject *parent = nullptr);
    ~AppController() override;

    // Class initialisation: the settings layers. Runs before anything reads
    // a setting.
    static void initialize();

    // The launch steps that apply without windows; armAutoStart says
    // whether the automatic start is scheduled (after 10 or 30 seconds).
    void applicationDidFinishLaunching(bool armAutoStart);
    // Starts a pass at once, as the start button does. A start refused for
    // invalid folders is tried again after the scan interval; answers
    // whether the pass began.
    bool startNow();

    // Quits in order: no new start, the item in flight finished or cancelled
    // within graceMs, every worker thread ended. Emits quitFinished.
    void applicationWillTerminate(int graceMs);

    UploadCycle *cycle() const { return fCycle.get(); }

signals:
    void quitFinished();

private:
    void finishQuit();

    StatusView *fView;
    std::unique_ptr<UploadCycle> fCycle;
    std::unique_ptr<FolderScanner> fScanner;
    std::unique_ptr<UploadOutcomeHandler> fOutcomes;
    std::unique_ptr<HttpController> fHttpController;
    std::unique_ptr<LoginSets> fLoginSets;
    bool fQuitting = false;
};
