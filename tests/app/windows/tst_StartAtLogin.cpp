// The "start at login" choice: an autostart entry of the desktop session
// that follows the setting (off by default), with the program's path quoted
// so that a path with blanks or quotes still starts the program.

#include "support/TestMain.h"

#include "app/windows/StartAtLogin.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QTemporaryDir>

class TestStartAtLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void entryFollowsTheSetting();
    void programPathIsQuoted_data();
    void programPathIsQuoted();
};

void TestStartAtLogin::initTestCase()
{
    // Registers the factory defaults once before any test reads the store, so the unset setting
    // reads as its registered default.
    PreferenceRegistration::setupFactoryDefaults();
}

void TestStartAtLogin::entryFollowsTheSetting()
{
    QTemporaryDir config;
    // Pointing XDG_CONFIG_HOME at the temporary folder keeps the entry out of the user's own
    // configuration; it has to be set before sync and entryPath, because both resolve the
    // autostart folder under it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    PreferenceStore &store = PreferenceStore::standard();
    QVERIFY(!store.boolValue(PrefKey::prefStartAtLogin)); // off by default
    StartAtLogin autostart(store, QStringLiteral("/usr/bin/ardo-veridevuzare"));
    // With the setting off, sync must leave no entry behind, which the next lines verify.
    autostart.sync();
    const QString entry = config.filePath(QStringLiteral("autostart/ardo-veridevuzare.desktop"));
    QCOMPARE(StartAtLogin::entryPath(), entry);
    QVERIFY(!QFile::exists(entry));

    store.setValue(PrefKey::prefStartAtLogin, true);
    // QTRY_VERIFY keeps processing events until its timeout, so the entry only has to appear
    // eventually after the setting changes, not during setValue itself.
    QTRY_VERIFY(QFile::exists(entry));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    // The surrounding newlines make the check match a whole line, so a plain path appears bare,
    // without quotes.
    QVERIFY(text.contains(QLatin1String("\nExec=/usr/bin/ardo-veridevuzare\n")));
    QVERIFY(text.contains(QLatin1String("\nType=Application\n")));

    store.setValue(PrefKey::prefStartAtLogin, false);
    QTRY_VERIFY(!QFile::exists(entry));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestStartAtLogin::programPathIsQuoted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/ardo/bin/ardo-veridevuzare" << "/opt/ardo/bin/ardo-veridevuzare";
    QTest::newRow("blank") << "/opt/Ardo Station/ardo-veridevuzare" << "\"/opt/Ardo Station/ardo-veridevuzare\"";
    // Once the C++ escapes are removed, the expected Exec value has two backslashes before the
    // quote and before the dollar, and the whole path sits inside double quotes.
    QTest::newRow("quote and dollar") << "/opt/a\"b$c/x" << "\"/opt/a\\\\\"b\\\\$c/x\"";
    // A lone percent sign in Exec starts a field code in a desktop entry, so it is written doubled
    // as %%.
    QTest::newRow("percent") << "/opt/100%/x" << "\"/opt/100%%/x\"";
}

void TestStartAtLogin::programPathIsQuoted()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(StartAtLogin::quoteArgument(path), exec);
}

ARDO_TEST_MAIN(TestStartAtLogin)
#include "tst_StartAtLogin.moc"
