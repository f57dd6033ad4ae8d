#pragma once

#include "app/statusitem/StatusBadge.h"

#include <QIcon>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class StatusPopover;

// The station's item in the panel's tray: the badge with the pictures
// remaining and the cycle's state, and a menu (show, hide, quit and
// relaunch, quit), or with "prefStatusItemIsPopover" YES a popover of the
// same commands on a click. The count follows the cycle's status notifications,
// repainted at most a few times a second however busy the folder is. Where
// there is no tray (no window program, no status-notifier host) the station
// runs on without the item, and the log says so once.
class ArdoStatusMenuHandler : public QObject
{
    Q_OBJECT
public:
    // Repaints are gathered for this long.
    static constexpr int kRepaintDelayMs = 250;
    // The menu's actions wait this long, so that the menu closes first.
    static constexpr int kMenuActionDelayMs = 100;

    struct Actions {
        std::function<void()> show;
        std::function<void()> hide;
        std::function<void()> quitAndRelaunch;
        std::function<void()> quit;
        std::function<bool()> canRelaunch; // the relaunch helper is there
    };

    explicit ArdoStatusMenuHandler(Actions actions, QObject *parent = nullptr);
    ~ArdoStatusMenuHandler() override;

    // Creates the item; false when there is no tray.
    bool setupStatusMenuStuffSwift();
    void removeStatusMenuStuffSwift();
    bool hasItem() const { return fStatusItem != nullptr; }

    const StatusBadge &badge() const { return fBadge; }
    QMenu *menu() const { return fMenu.get(); }
    // Only with "prefStatusItemIsPopover" YES.
    StatusPopover *popover() const { return fPopover.get(); }
    // A click on the item in popover mode.
    void togglePopover();
    // The icon as the item shows it, and how many times it was made anew.
    QIcon icon() const { return fIcon; }
    int repaints() const { return fRepaints; }

    // Menu titles, with the application's name.
    static QString appName();

public slots:
    // "status" and "countremaining" of the cycle's status notification.
    void handleItemsRemaining(const QVariantMap &info);

private:
    void setupAsMenuItems();
    void setupAsPopover();
    void updateMenuItems();
    void repaint();
    void later(const std::function<void()> &action);
    void doSomething1();
    void doSomething2();
    void doSomething3();
    void doSomething4();

    Actions fActions;
    StatusBadge fBadge;
    std::unique_ptr<QMenu> fMenu;
    std::unique_ptr<StatusPopover> fPopover;
    QSystemTrayIcon *fStatusItem = nullptr;
    QAction *fShow = nullptr;
    QAction *fHide = nullptr;
    QAction *fQuitRelaunch = nullptr;
    QTimer fRepaintTimer;
    QIcon fIcon;
    int fRepaints = 0;
};
