// Every window at its default size, filled as an operator sees it during an
// event (long paths, a right-to-left event name included): no text is cut
// off and no control overlaps another. With ARDO_SCREENSHOT_DIR set (as
// scripts/screenshots does, under Xvfb at 100% and 200%) each window is also
// saved there as a PNG.

#include "support/TestMain.h"

#include "app/windows/EventNameAlert.h"
#include "app/windows/MainWindow.h"
#include "app/windows/MaintenanceWindow.h"
#include "app/windows/SettingsPanel.h"
#include "config/LoginSets.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {
// The widgets of window whose text does not fit them.
QStringList cutOff(QWidget *window)
{
    QStringList problems;
    // Walks every descendant, not just direct children, and skips widgets hidden within the window
    // or laid out with no width.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // A button is reported when its preferred width exceeds the width the layout gave it;
            // icon-only buttons with empty text are skipped.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                problems << QStringLiteral("button \"%1\" %2 < %3").arg(button->text()).arg(button->width()).arg(button->sizeHint().width());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            // Labels without text, or labels showing a pixmap, are skipped, since there is no text
            // to cut.
            if (label->text().isEmpty() || label->pixmap().isNull() == false)
                continue;
            // A wrapping label is judged by the height its text needs at its current width, for
            // example 60 needed against 40 given, and any other label by width alone.
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : label->sizeHint().width() <= label->width();
            if (!fits)
                problems << QStringLiteral("label \"%1\" (%2x%3)").arg(label->text().left(40)).arg(label->width()).arg(label->height());
        }
    }
    return problems;
}

// Visible buttons that overlap a sibling button.
QStringList overlaps(QWidget *window)
{
    QStringList problems;
    // Each pair is compared once because j starts after i; only siblings are tested, since
    // geometry() is relative to the parent and buttons in different parents share no coordinates.
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (int i = 0; i < buttons.size(); ++i)
        for (int j = i + 1; j < buttons.size(); ++j) {
            QAbstractButton *a = buttons[i];
            QAbstractButton *b = buttons[j];
            if (a->parentWidget() != b->parentWidget() || !a->isVisibleTo(window) || !b->isVisibleTo(window))
                continue;
            if (a->geometry().intersects(b->geometry()))
                problems << QStringLiteral("\"%1\" overlaps \"%2\"").arg(a->text(), b->text());
        }
    return problems;
}

void settle()
{
    // Five rounds let events posted while handling earlier ones, such as layout requests after
    // show, also get handled before anything is measured.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestWindowScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void settingsPanel_data();
    void settingsPanel();
    void maintenanceWindow();
    void eventNameAlert();

private:
    void check(QWidget *window, const QString &name);

    // Holds the folders created in initTestCase; it lives as long as the test object, so those
    // paths stay valid for every test function.
    QTemporaryDir fDir;
};

void TestWindowScreenshots::initTestCase()
{
    PreferenceRegistration::setupFactoryDefaults();
    PreferenceStore &store = PreferenceStore::standard();
    // The source folder is created on disk, while the mirror path set below is only stored, never
    // created.
    const QString source = fDir.filePath(QStringLiteral("Spring Gala 2026/Cameras/To Be Uploaded"));
    QDir().mkpath(source);
    store.setValue(PrefKey::prefLocalSourceUploadFolder, source);
    store.setValue(PrefKey::prefLocalMasterMirrorSiteFolder, fDir.filePath(QStringLiteral("Spring Gala 2026/Uploaded (missing)")));
    store.setValue(QStringLiteral("userLoginName1"), QStringLiteral("galashop"));
    store.setValue(QStringLiteral("userLoginPassword1"), QStringLiteral("secret"));
    // The same right-to-left event name is stored under both the numbered and the unnumbered key,
    // so every place that shows it gets this text.
    store.setValue(QStringLiteral("userEnteredEventName1"), QStringLiteral("Spring Gala \u05D7\u05D2\u05D9\u05D2\u05D4"));
    store.setValue(QStringLiteral("userEnteredEventName"), QStringLiteral("Spring Gala \u05D7\u05D2\u05D9\u05D2\u05D4"));
    // The trailing blank in the login name is stored as written.
    store.setValue(QStringLiteral("userLoginName2"), QStringLiteral("fq5studio "));
}

void TestWindowScreenshots::check(QWidget *window, const QString &name)
{
    window->show();
    // Events are settled both before and after exposure, so the layouts are final before the text
    // and overlap checks measure them.
    settle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    settle();
    const QStringList cut = cutOff(window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
    const QStringList over = overlaps(window);
    QVERIFY2(over.isEmpty(), qPrintable(over.join(QStringLiteral("\n"))));
    // The cut-off and overlap checks always run; the screenshot is saved only when the variable is
    // set and not empty.
    const QString folder = qEnvironmentVariable("ARDO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const qreal scale = window->devicePixelRatioF();
    const QString path = QDir(folder).filePath(QStringLiteral("%1@%2x.png").arg(name).arg(qRound(scale)));
    QVERIFY2(window->grab().save(path), qPrintable(path));
    qInfo().noquote() << "saved" << path;
}

void TestWindowScreenshots::mainWindow()
{
    MainWindow window;
    window.showVersion(QStringLiteral("Version: 1.0.0"), QStringLiteral("Copyright \u00A9 2026 Zanthera"), QStringLiteral("v12 (x86_64)"));
    const QString source = PreferenceStore::standard().stringValue(PrefKey::prefLocalSourceUploadFolder);
    // The source path is passed once with a trailing slash and once without.
    window.setSourcePaths(source + QLatin1Char('/'), source);
    window.setCallbackStatus(QStringLiteral("Upload Failed...\nWill Try Again in  3.00 second(s) (14:02:11 2026-12-13)"), true);
    window.setUploadStatus(QStringLiteral("Uploading..."));
    // A long file name with blanks and parentheses is used to test the width of the file-name
    // display.
    window.setFileName(QStringLiteral("/Smith Family/Camera 2/SMITH_0042 (second pose).jpg"));
    window.setProgressRunning(true);
    check(&window, QStringLiteral("main-window"));
}

void TestWindowScreenshots::settingsPanel_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("name");
    // Each row opens the panel on one tab, and the name column picks the screenshot file.
    QTest::newRow("logins") << SettingsPanel::kLoginsTab << "settings-logins";
    QTest::newRow("folders") << SettingsPanel::kFoldersTab << "settings-folders";
    QTest::newRow("station") << SettingsPanel::kStationTab << "settings-station";
    QTest::newRow("hi-res") << SettingsPanel::kHiResTab << "settings-hires";
    QTest::newRow("downloads") << SettingsPanel::kDownloadsTab << "settings-downloads";
    QTest::newRow("service") << SettingsPanel::kServiceTab << "settings-service";
}

void TestWindowScreenshots::settingsPanel()
{
    QFETCH(QString, tab);
    QFETCH(QString, name);
    SettingsPanel panel(PreferenceStore::standard());
    // Called with true before the check, so both the measurements and the screenshot are taken in
    // that state.
    panel.forceLockedIcon(true);
    panel.selectTab(tab);
    check(&panel, name);
}

void TestWindowScreenshots::maintenanceWindow()
{
    MaintenanceWindow window;
    window.open(QStringLiteral("ArdoMaintenanceHiResOrderWindow"), QStringLiteral("Checking Orders for Hi Res Photos New Method"),
                QStringLiteral("Checking For Orders Requiring Hi Res Photos..."),
                QStringLiteral("Looking for Hi Res Item: [/Volumes/Archive/Spring Gala 2026/Cameras/Camera 2/SMITH_0042.jpg]"));
    window.setAnimating(true);
    check(&window, QStringLiteral("maintenance-window"));
}

void TestWindowScreenshots::eventNameAlert()
{
    // The unique_ptr owns the box that create returns and deletes it when the test function ends.
    std::unique_ptr<QMessageBox> box(EventNameAlert::create(QStringLiteral("Spring Gala \u05D7\u05D2\u05D9\u05D2\u05D4")));
    check(box.get(), QStringLiteral("event-name-alert"));
}

ARDO_TEST_MAIN(TestWindowScreenshots)
#include "tst_WindowScreenshots.moc"
