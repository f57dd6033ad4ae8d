#pragma once

#include "support/RecordingStatusView.h"

#include <QStringList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class AppController;
class EventFolder;
class UploadCycle;

// Runs the whole upload cycle in the test process: the application
// controller with its scan, request controller and outcome handlers, a
// recording status view, and counters of the cycle's notifications. Each
// launch starts from the launch state and runs the launch steps up to
// will-finish-launching; quit() ends in order (as the application does) so
// that no worker thread outlives the controller.
class CycleHarness
{
public:
    CycleHarness();
    ~CycleHarness();
    CycleHarness(const CycleHarness &) = delete;
    CycleHarness &operator=(const CycleHarness &) = delete;

    // The preferences of an unattended event: the event's folders, logins
    // and event name, oldest pictures first, short waits and time-outs.
    static QVariantMap eventPreferences(const EventFolder &event);
    // Empties the user layer of the preference store, then sets these.
    static void usePreferences(const QVariantMap &preferences);

    AppController *launch();
    // Quits in order and forgets the controller (nothing when none runs).
    void quit();

    AppController *controller() const { return fController.get(); }
    // The controller has quit (by quit(), or by itself for a relaunch).
    bool hasQuit() const { return fQuitFinished; }
    UploadCycle *cycle() const;
    RecordingStatusView &view() const { return *fView; }

    // Posted by the cycle on any thread; counted since the launch.
    int outcomes() const { return fOutcomes; }
    int idleEndings() const { return fIdleEndings; }
    QStringList statusInfo() const;

    // The last callback status line that contains `text`.
    std::optional<RecordingStatusView::Line> callbackLine(const QString &text) const;
    // All callback and upload status texts, for failure messages.
    QString transcript() const;

private:
    std::unique_ptr<RecordingStatusView> fView;
    std::unique_ptr<AppController> fController;
    bool fQuitFinished = false;
    std::atomic<int> fOutcomes{0};
    std::atomic<int> fIdleEndings{0};
    mutable std::mutex fMutex;
    QStringList fStatusInfo;
};
