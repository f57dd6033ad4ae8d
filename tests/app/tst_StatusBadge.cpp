// The status item's badge: its text and colour for the cycle's states, the
// painted icons at the panel's sizes compared with the pictures kept in
// data/badge (looked at by a person; ARDO_UPDATE_BADGES=1 writes them anew),
// repaints gathered while a busy folder changes the count, and the menu
// with its titles, its enabling and its deferred actions.

#include "support/TestMain.h"

#include "app/statusitem/ArdoStatusMenuHandler.h"
#include "app/statusitem/BadgeIconEngine.h"
#include "app/statusitem/StatusBadge.h"
#include "app/statusitem/StatusPopover.h"
#include "config/Preferences.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

// Sets StatusBadge's public count and status strings directly, then checks the count text and the
// background colour, the latter sorted into three bands. Images painted by StatusBadge::image must
// match both a QIcon drawn through BadgeIconEngine at the same size and the PNG kept for that row.
// ArdoStatusMenuHandler is fed maps of remaining counts and statuses to show that a burst of
// updates yields one repaint. The same handler shows the menu and popover calling the Actions
// callbacks only after they close, with enabling decided by those callbacks.
class TestStatusBadge : public QObject
{
    Q_OBJECT
private slots:
    void textAndColour_data();
    void textAndColour();
    void paintedIcons_data();
    void paintedIcons();
    void repaintsAreGathered();
    void menu();
    void popover();
};

void TestStatusBadge::textAndColour_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour"); // red, yellow, green
    // A count of "0" gives "II" when paused and "E" on error; otherwise the count is shown. Paused
    // and error are red, waitingtopause yellow, the rest green.
    QTest::newRow("12 waiting, paused") << "12" << "paused" << "12" << "red";
    QTest::newRow("none waiting, paused") << "0" << "paused" << "II" << "red";
    QTest::newRow("a failure with nothing else waiting") << "0" << "error" << "E" << "red";
    QTest::newRow("3 waiting after a failure") << "3" << "error" << "3" << "red";
    QTest::newRow("pause asked during an upload") << "5" << "waitingtopause" << "5" << "yellow";
    QTest::newRow("uploading") << "5" << "uploading" << "5" << "green";
    QTest::newRow("at launch") << "0" << "running" << "0" << "green";
    QTest::newRow("resumed") << "0" << "resumed" << "0" << "green";
}

void TestStatusBadge::textAndColour()
{
    QFETCH(QString, count);
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    StatusBadge badge;
    badge.countremainingstring = count;
    badge.statusstring = status;
    QCOMPARE(badge.getcountstring(), text);
    const QColor c = badge.getbackcolor();
    // Yellow needs red above 200 and green above 150; otherwise the larger channel decides. For
    // example (255, 200, 0) reads yellow and (220, 40, 40) red.
    const QString seen = c.red() > 200 && c.green() > 150 ? QStringLiteral("yellow")
                         : c.red() > c.green()            ? QStringLiteral("red")
                                                          : QStringLiteral("green");
    QCOMPARE(seen, colour);
}

void TestStatusBadge::paintedIcons_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("size");
    // Twelve uploading rows, six paused or waiting rows and one five-digit row give 19 rows, each
    // needing its own kept PNG.
    for (const char *count : {"0", "7", "99", "1234"})
        for (int size : {16, 22, 32})
            QTest::addRow("%s at %d", count, size) << count << "uploading" << size;
    for (int size : {16, 22, 32}) {
        QTest::addRow("paused at %d", size) << "0" << "paused" << size;
        QTest::addRow("waiting to pause at %d", size) << "12" << "waitingtopause" << size;
    }
    QTest::newRow("12345 at 22") << "12345" << "uploading" << 22;
}

void TestStatusBadge::paintedIcons()
{
    QFETCH(QString, count);
    QFETCH(QString, status);
    QFETCH(int, size);
    StatusBadge badge;
    badge.countremainingstring = count;
    badge.statusstring = status;
    const QImage painted = badge.image(size);
    // The icon paints at the size asked for, never a scaled picture.
    const QIcon icon(new BadgeIconEngine(badge));
    // Both sides are put in one pixel format so only the pixels and size decide equality.
    QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), painted);

    // The environment variable overrides the compiled-in source path, letting a build elsewhere
    // find the pictures.
    const QString folder = qEnvironmentVariable("ARDO_SOURCE_DIR", QStringLiteral(ARDO_SOURCE_DIR)) + QStringLiteral("/tests/app/data/badge");
    // For example a paused badge of count 0 at 16 pixels reads badge-paused-0-16.png.
    const QString file = QStringLiteral("%1/badge-%2-%3-%4.png").arg(folder, status, count).arg(size);
    // In update mode the picture is written and the row passes without comparing.
    if (qEnvironmentVariableIntValue("ARDO_UPDATE_BADGES")) {
        QVERIFY(painted.save(file));
        return;
    }
    const QImage kept(file);
    QVERIFY2(!kept.isNull(), qPrintable(file));
    QCOMPARE(painted, kept.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestStatusBadge::repaintsAreGathered()
{
    ArdoStatusMenuHandler handler({});
    // 1001 count updates from 1000 down to 0, then a status change, all before the event loop
    // runs.
    for (int remaining = 1000; remaining >= 0; --remaining)
        handler.handleItemsRemaining({{QStringLiteral("countremaining"), QString::number(remaining)}});
    handler.handleItemsRemaining({{QStringLiteral("status"), QStringLiteral("paused")}});
    // The first repaint arrives after the delay; waiting twice that delay proves no second repaint
    // follows the burst.
    QTRY_COMPARE(handler.repaints(), 1);
    QTest::qWait(2 * ArdoStatusMenuHandler::kRepaintDelayMs);
    QCOMPARE(handler.repaints(), 1);
    QCOMPARE(handler.badge().getcountstring(), QStringLiteral("II"));
    QVERIFY(!handler.icon().isNull());
    // A value that is not text is not taken.
    handler.handleItemsRemaining({{QStringLiteral("countremaining"), 5}});
    QCOMPARE(handler.badge().countremainingstring, QStringLiteral("0"));
}

void TestStatusBadge::menu()
{
    int quits = 0;
    int relaunches = 0;
    bool canRelaunch = false;
    ArdoStatusMenuHandler::Actions actions;
    actions.quit = [&] { ++quits; };
    actions.quitAndRelaunch = [&] { ++relaunches; };
    // The lambdas capture by reference, so canRelaunch is read each time the handler asks, not
    // when the handler is built.
    actions.canRelaunch = [&] { return canRelaunch; };
    ArdoStatusMenuHandler handler(actions);
    // The offscreen desktop has no tray: no item, the station runs on.
    QVERIFY(!handler.setupStatusMenuStuffSwift());
    QVERIFY(!handler.hasItem());
    QVERIFY(handler.menu());
    QStringList titles;
    for (QAction *action : handler.menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    const QString name = ArdoStatusMenuHandler::appName();
    // Index 2 is the separator, so the checks below use 0, 1, 3 and 4.
    QCOMPARE(titles, (QStringList{"Show " + name, "Hide " + name, "-", "Quit and Relaunch " + name, "Quit " + name}));
    const QList<QAction *> items = handler.menu()->actions();
    // Without a window program there is nothing to show or hide; without the
    // relaunch helper a relaunch would only quit.
    QVERIFY(!items.at(0)->isEnabled());
    QVERIFY(!items.at(1)->isEnabled());
    QVERIFY(!items.at(3)->isEnabled());
    canRelaunch = true;
    // Enabling is recomputed when the menu is about to show, not when the flag changes, so the
    // signal is emitted by hand.
    emit handler.menu()->aboutToShow();
    QVERIFY(items.at(3)->isEnabled());
    items.at(4)->trigger();
    QCOMPARE(quits, 0); // the menu closes first
    QTRY_COMPARE(quits, 1);
    items.at(3)->trigger();
    QTRY_COMPARE(relaunches, 1);
}

void TestStatusBadge::popover()
{
    // The preference is read only during setup; removing it afterwards does not take the popover
    // away.
    PreferenceStore::standard().setValue(PrefKey::prefStatusItemIsPopover, true);
    int quits = 0;
    ArdoStatusMenuHandler::Actions actions;
    actions.quit = [&] { ++quits; };
    ArdoStatusMenuHandler handler(actions);
    handler.setupStatusMenuStuffSwift();
    PreferenceStore::standard().removeValue(PrefKey::prefStatusItemIsPopover);
    StatusPopover *popover = handler.popover();
    QVERIFY(popover);
    handler.handleItemsRemaining({{QStringLiteral("countremaining"), QStringLiteral("12")}, {QStringLiteral("status"), QStringLiteral("paused")}});
    // The popover text joins the count and status, set after a delay, hence the polling compare.
    QTRY_COMPARE(popover->text(), QStringLiteral("12 remaining, paused"));

    handler.togglePopover();
    QVERIFY(popover->isVisible());
    handler.togglePopover();
    QVERIFY(!popover->isVisible());
    handler.togglePopover();
    // The close notification is handled asynchronously, so visibility is polled.
    NotificationCenter::defaultCenter().post(QStringLiteral("ClosePopoverNotification"));
    QTRY_VERIFY(!popover->isVisible());

    // The same commands, with the same enabling; a command closes it first.
    const QList<QToolButton *> buttons = popover->findChildren<QToolButton *>();
    // The popover's four buttons mirror the menu's four commands, the first disabled like Show.
    QCOMPARE(buttons.size(), 4);
    QVERIFY(!buttons.at(0)->isEnabled());
    handler.togglePopover();
    // Clicking quit hides the popover at once while the quit callback runs later.
    buttons.at(3)->click();
    QVERIFY(!popover->isVisible());
    QTRY_COMPARE(quits, 1);
}

ARDO_TEST_MAIN(TestStatusBadge)
#include "tst_StatusBadge.moc"
