/*
 * Builds and drives the tray item. The menu is made first and kept even where no tray exists, the
 * popover is added when the preference asks for one, and the tray icon is made last. Status
 * notifications only update the badge's strings and arm a single-shot timer, so a burst collapses
 * into one repaint of the icon, tooltip and popover text. Menu commands call the injected Actions
 * after a short delay. removeStatusMenuStuffSwift, also run by the destructor, stops the timer,
 * closes the popover and deletes the icon.
 */
#include "ArdoStatusMenuHandler.h"

#include "app/statusitem/BadgeIconEngine.h"
#include "app/statusitem/StatusPopover.h"
#include "config/Preferences.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
const char *const kClass = "ArdoStatusMenuHandler";
}

ArdoStatusMenuHandler::ArdoStatusMenuHandler(Actions actions, QObject *parent)
    : QObject(parent), fActions(std::move(actions))
{
    // The first notification starts the timer, and later ones within kRepaintDelayMs (250 ms) add
    // nothing, so there are at most about four repaints a second.
    fRepaintTimer.setSingleShot(true);
    fRepaintTimer.setInterval(kRepaintDelayMs);
    connect(&fRepaintTimer, &QTimer::timeout, this, &ArdoStatusMenuHandler::repaint);
}

ArdoStatusMenuHandler::~ArdoStatusMenuHandler()
{
    // Undoes the observer that setupAsPopover registered, whose callback captured this.
    NotificationCenter::defaultCenter().removeObserver(this);
    removeStatusMenuStuffSwift();
}

QString ArdoStatusMenuHandler::appName()
{
    const QString name = Bundle::mainBundle().name();
    // An empty bundle name falls back to "This App", so a menu title reads for example "Quit This
    // App".
    return name.isEmpty() ? QStringLiteral("This App") : name;
}

bool ArdoStatusMenuHandler::setupStatusMenuStuffSwift()
{
    // A repeat call with an item in place does nothing and reports success.
    if (fStatusItem)
        return true;
    // A QCoreApplication process (the headless station) cannot show widgets, so no menu is built
    // at all.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Log::inside(kClass, "setupStatusMenuStuffSwift", QStringLiteral(" no status item: this process has no windows (headless)"));
        return false;
    }
    // The menu is there with or without a tray (the tests use it).
    setupAsMenuItems();
    const bool popover = PreferenceStore::standard().boolValue(PrefKey::prefStatusItemIsPopover);
    if (popover)
        setupAsPopover();
    // Returning false leaves fStatusItem null, so a later call tries again; the menu and popover
    // builders skip themselves when they already exist.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Log::inside(kClass, "setupStatusMenuStuffSwift", QStringLiteral(" no status item: the desktop has no tray (no status-notifier "
                                                                        "host); the station runs on without it"));
        return false;
    }
    fStatusItem = new QSystemTrayIcon(this);
    // fMenu keeps owning the menu; the tray icon only shows it.
    fStatusItem->setContextMenu(fMenu.get());
    if (popover)
        connect(fStatusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a Trigger, a plain click, toggles the popover.
            if (reason == QSystemTrayIcon::Trigger)
                togglePopover();
        });
    // Painted once now, so the item shows a badge before the first notification arrives.
    repaint();
    fStatusItem->show();
    return true;
}

void ArdoStatusMenuHandler::removeStatusMenuStuffSwift()
{
    fRepaintTimer.stop();
    if (fPopover)
        fPopover->close();
    if (fStatusItem) {
        fStatusItem->hide();
        // Deleted now rather than left to the parent, so hasItem() turns false and a later setup
        // builds a fresh icon.
        delete fStatusItem;
        fStatusItem = nullptr;
    }
}

void ArdoStatusMenuHandler::setupAsMenuItems()
{
    if (fMenu)
        return;
    // A QMenu can only have a widget as parent, so this QObject owns it through fMenu instead.
    fMenu = std::make_unique<QMenu>();
    const QString name = appName();
    // Show calls doSomething2 and Hide calls doSomething1; every entry ends in later().
    fShow = fMenu->addAction(QStringLiteral("Show ") + name, this, &ArdoStatusMenuHandler::doSomething2);
    fHide = fMenu->addAction(QStringLiteral("Hide ") + name, this, &ArdoStatusMenuHandler::doSomething1);
    fMenu->addSeparator();
    fQuitRelaunch = fMenu->addAction(QStringLiteral("Quit and Relaunch ") + name, this, &ArdoStatusMenuHandler::doSomething3);
    fMenu->addAction(QStringLiteral("Quit ") + name, this, &ArdoStatusMenuHandler::doSomething4);
    // Enabling is recomputed each time the menu opens, since canRelaunch is asked anew each time.
    connect(fMenu.get(), &QMenu::aboutToShow, this, &ArdoStatusMenuHandler::updateMenuItems);
    updateMenuItems();
}

void ArdoStatusMenuHandler::setupAsPopover()
{
    if (fPopover)
        return;
    // Built from fMenu's actions, so setupAsMenuItems must run first; the popover's buttons share
    // those actions and their enabling.
    fPopover = std::make_unique<StatusPopover>(fMenu.get());
    fPopover->setBadge(fBadge);
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("ClosePopoverNotification"), [this](const Notification &) {
        // Queued, so the close runs from this object's event loop rather than inside the
        // notification's dispatch.
        QMetaObject::invokeMethod(this, [this] {
            if (fPopover)
                fPopover->close();
        }, Qt::QueuedConnection);
    });
}

void ArdoStatusMenuHandler::togglePopover()
{
    if (!fPopover)
        return;
    updateMenuItems();
    // Without an item, the empty QRect sends the popover to the pointer.
    fPopover->togglePopover(fStatusItem ? fStatusItem->geometry() : QRect());
}

void ArdoStatusMenuHandler::updateMenuItems()
{
    // An entry is enabled only when its callback was given.
    fShow->setEnabled(bool(fActions.show));
    fHide->setEnabled(bool(fActions.hide));
    // A relaunch that cannot start again would only quit.
    fQuitRelaunch->setEnabled(fActions.quitAndRelaunch && fActions.canRelaunch && fActions.canRelaunch());
}

void ArdoStatusMenuHandler::handleItemsRemaining(const QVariantMap &info)
{
    // A missing key or a non-string value keeps the badge's previous value, so a notification
    // carrying only a status keeps the old count.
    const QVariant count = info.value(QStringLiteral("countremaining"));
    const QVariant status = info.value(QStringLiteral("status"));
    if (count.typeId() == QMetaType::QString)
        fBadge.countremainingstring = count.toString();
    if (status.typeId() == QMetaType::QString)
        fBadge.statusstring = status.toString();
    // Not restarted when already running, so a steady stream of notifications still repaints every
    // 250 ms instead of being postponed indefinitely.
    if (!fRepaintTimer.isActive())
        fRepaintTimer.start();
}

void ArdoStatusMenuHandler::repaint()
{
    ++fRepaints;
    if (fPopover)
        fPopover->setBadge(fBadge);
    // Each new engine holds its own copy of the badge, so icons handed out earlier keep their old
    // look.
    fIcon = QIcon(new BadgeIconEngine(fBadge));
    // Without a tray, fIcon and fRepaints are still updated, and icon() and repaints() expose
    // them.
    if (!fStatusItem)
        return;
    fStatusItem->setIcon(fIcon);
    fStatusItem->setToolTip(fBadge.toolTip(appName()));
}

void ArdoStatusMenuHandler::later(const std::function<void()> &action)
{
    // Deferred by kMenuActionDelayMs (100 ms) with this as context, so the menu closes first and
    // nothing runs once this object is gone; an empty action is dropped.
    if (action)
        QTimer::singleShot(kMenuActionDelayMs, this, action);
}

void ArdoStatusMenuHandler::doSomething1()
{
    later(fActions.hide);
}

void ArdoStatusMenuHandler::doSomething2()
{
    later(fActions.show);
}

void ArdoStatusMenuHandler::doSomething3()
{
    later(fActions.quitAndRelaunch);
}

void ArdoStatusMenuHandler::doSomething4()
{
    later(fActions.quit);
}
