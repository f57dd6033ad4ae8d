#pragma once

#include <QWidget>

#include <functional>
#include <mutex>

class QLabel;
class QProgressBar;

// The progress ("maintenance") window of the order checks and the cleanup
// passes: a title, a function-name line, a status line and a running
// indicator. Every operation may be called from any thread; it is carried
// out on the window's thread without waiting. Status lines that come faster
// than the window can draw are folded: only the latest is shown, so a pass
// over a large mirror never floods the event queue.
class MaintenanceWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MaintenanceWindow(QWidget *parent = nullptr);

    // Shows the window at the place remembered under frameName.
    void open(const QString &frameName, const QString &title, const QString &line1, const QString &line2);
    void setTitle(const QString &title);
    void setLine1(const QString &text);
    void setLine2(const QString &text, bool isError = false);
    void setAnimating(bool on);
    // Remembers the place and hides the window.
    void closeWindow();

    // What the window shows (for tests and the log).
    QString line1() const;
    QString line2() const;
    bool isLine2Error() const;
    bool isAnimating() const;
    QString frameName() const { return fFrameName; }

    // The preference key under which a frame name's place is kept.
    static QString frameKey(const QString &frameName);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onOwnThread(std::function<void()> work);
    void showPendingLine2();
    void rememberFrame();
    void restoreFrame();

    QLabel *fLine1;
    QLabel *fLine2;
    QProgressBar *fIndicator;
    QString fFrameName;
    std::mutex fPendingMutex;
    QString fPendingLine2;
    bool fPendingIsError = false;
    bool fLine2Pending = false;
};
