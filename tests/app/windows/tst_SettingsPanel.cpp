// The settings window as the operator uses it, driven through its widgets:
// every control writes its key at once and follows changes made elsewhere;
// the login fields carry their transformers and the code formatter; folder
// choices are checked (validity colours, refusals with their reason, none
// while a cycle runs); the order switches enable their group; the lock;
// export and import through the panel; the revert; Save.

#include "support/TestMain.h"

#include "app/windows/FolderField.h"
#include "app/windows/FoldersTab.h"
#include "app/windows/LoginSetEditor.h"
#include "app/windows/LoginsTab.h"
#include "app/windows/OrdersTab.h"
#include "app/windows/ServiceTab.h"
#include "app/windows/SettingsPanel.h"
#include "config/LoginNameToFtpNameTransformer.h"
#include "config/LoginSets.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "platform/PlistConverter.h"
#include "platform/PreferenceStore.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <unistd.h>

namespace {
// The process-wide store that both the panel and the login sets are built on.
PreferenceStore &store()
{
    return PreferenceStore::standard();
}

void settle()
{
    // Changes made elsewhere reach the controls through the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A control counts as red when its style sheet names #c00000, the colour used for an invalid
// folder path.
bool isRed(QWidget *widget)
{
    return widget->styleSheet().contains(QLatin1String("#c00000"));
}

// Closes any message box a test left open, so boxes neither pile up across tests nor outlive the
// panel.
void closeMessageBoxes()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->close();
}
} // namespace

class TestSettingsPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controlsWriteTheirKeysAtOnce();
    void controlsFollowChangesMadeElsewhere();
    void loginFieldsShowTheirTransformers();
    void codeFieldReplacesPasswordForFq5();
    void folderChoices_data();
    void folderChoices();
    void validityColoursFollowTheFolders();
    void folderChoiceRefusedWhileCycleRuns();
    void orderSwitchesEnableTheirGroup();
    void lockDisablesAndEnablesTheTabs();
    void optionalDomainPopupBuildsTheAddress();
    void exportAndImportRoundTrip();
    void importOfABadFileChangesNothing_data();
    void importOfABadFileChangesNothing();
    void revertRestoresTheFactoryValues();
    void saveChecksTheFoldersFirst();

private:
    // Shared scratch folder. init() makes sure Upload and Uploaded exist in it before every test.
    QTemporaryDir fDir;
    // Rebuilt in init() after user values are cleared, so each new panel reads the factory
    // defaults. cleanup() drops both.
    std::unique_ptr<SettingsPanel> fPanel;
    std::unique_ptr<LoginSets> fLoginSets;
    // Absolute paths of the Upload and Uploaded folders, a sound source and mirror pair that does
    // not overlap.
    QString fSource;
    QString fMirror;
};

void TestSettingsPanel::initTestCase()
{
    PreferenceRegistration::setupFactoryDefaults();
}

void TestSettingsPanel::init()
{
    for (const QString &key : store().userValues().keys())
        store().removeValue(key);
    fSource = fDir.filePath(QStringLiteral("Upload"));
    fMirror = fDir.filePath(QStringLiteral("Uploaded"));
    QDir().mkpath(fSource);
    QDir().mkpath(fMirror);
    fLoginSets = std::make_unique<LoginSets>(store());
    fPanel = std::make_unique<SettingsPanel>(store());
    fPanel->forceLockedIcon(true);
    // The panel must be shown, because isVisible() on a child is false while its window is hidden,
    // and several tests read it.
    fPanel->show();
}

void TestSettingsPanel::cleanup()
{
    closeMessageBoxes();
    fPanel.reset();
    fLoginSets.reset();
}

void TestSettingsPanel::controlsWriteTheirKeysAtOnce()
{
    // Typing writes userLoginName1 on each key, with no separate apply step.
    LoginSetEditor *set1 = fPanel->loginsTab()->editor(1);
    QTest::keyClicks(set1->accountField(), QStringLiteral("galashop"));
    QCOMPARE(store().stringValue(QStringLiteral("userLoginName1")), QStringLiteral("galashop"));
    // The current login follows set 1 at once.
    QCOMPARE(store().stringValue(QStringLiteral("userLoginName")), QStringLiteral("galashop"));
    // Set 3's event name lands only in its own key. The current event name stays unset, unlike set
    // 1's login, which feeds the current login.
    QTest::keyClicks(fPanel->loginsTab()->editor(3)->eventNameField(), QStringLiteral("Gala"));
    QCOMPARE(store().stringValue(QStringLiteral("userEnteredEventName3")), QStringLiteral("Gala"));
    QVERIFY(!store().hasUserValue(QStringLiteral("userEnteredEventName")));

    auto *ignore = fPanel->loginsTab()->editor(2)->ignoreEmailBox();
    QVERIFY(!ignore->isChecked());
    ignore->click();
    QCOMPARE(store().value(QStringLiteral("userIgnoreEmail2")), QVariant(true));
    // Plain controls are found by object name, which equals their preference key.
    auto *autoSync = fPanel->findChild<QCheckBox *>(QString(PrefKey::prefAutoSynchronize));
    QVERIFY(autoSync);
    const bool before = store().boolValue(PrefKey::prefAutoSynchronize);
    autoSync->click();
    QCOMPARE(store().boolValue(PrefKey::prefAutoSynchronize), !before);
    auto *seconds = fPanel->findChild<QDoubleSpinBox *>(QString(PrefKey::prefSecondsBetweenScans));
    QVERIFY(seconds);
    // Setting the value in code is enough: the change signal alone writes the key, with no
    // editing-finished step.
    seconds->setValue(45);
    QCOMPARE(store().doubleValue(PrefKey::prefSecondsBetweenScans), 45.0);
}

void TestSettingsPanel::controlsFollowChangesMadeElsewhere()
{
    // Writes go straight to the store, as another window would make them. settle() lets the
    // controls pick them up.
    store().setValue(QStringLiteral("userLoginName4"), QStringLiteral("scripted"));
    store().setValue(PrefKey::prefStartAtLogin, true);
    settle();
    QCOMPARE(fPanel->loginsTab()->editor(4)->accountField()->text(), QStringLiteral("scripted"));
    QVERIFY(fPanel->findChild<QCheckBox *>(QString(PrefKey::prefStartAtLogin))->isChecked());
    // Showing a stored value writes nothing back.
    store().removeValue(QStringLiteral("userLoginName4"));
    settle();
    QVERIFY(fPanel->loginsTab()->editor(4)->accountField()->text().isEmpty());
    // Had the emptied field written back, the key would exist again as an empty user value.
    QVERIFY(!store().hasUserValue(QStringLiteral("userLoginName4")));
}

void TestSettingsPanel::loginFieldsShowTheirTransformers()
{
    LoginSetEditor *set1 = fPanel->loginsTab()->editor(1);
    // The label is compared against the transformer's own output, so the check holds whatever the
    // transformer makes of the default name.
    QCOMPARE(set1->addressLabel()->text(), LoginNameToFtpNameTransformer().transformedValue(store().value(QStringLiteral("userLoginName1"))).toString());
    QTest::keyClicks(set1->accountField(), QStringLiteral(" kim "));
    settle();
    // The brackets make visible the leading and trailing spaces the operator typed.
    QCOMPARE(set1->accountShownLabel()->text(), QStringLiteral("[ kim ]"));
    QCOMPARE(set1->addressLabel()->text(), LoginNameToFtpNameTransformer().transformedValue(QVariant(QStringLiteral(" kim "))).toString());
    set1->accountField()->clear();
    // Typing and erasing one letter makes the last change a keyboard edit that leaves the field
    // empty, after which the label shows its prompt.
    QTest::keyClick(set1->accountField(), Qt::Key_A);
    QTest::keyClick(set1->accountField(), Qt::Key_Backspace);
    settle();
    QCOMPARE(set1->addressLabel()->text(), QStringLiteral("Please Enter Your Login Name..."));
    QTest::keyClicks(fPanel->loginsTab()->editor(2)->eventNameField(), QStringLiteral("Spring gala"));
    settle();
    // The shown event name is upper-cased: "Spring gala" becomes "SPRING GALA".
    QCOMPARE(fPanel->loginsTab()->editor(2)->eventNameShownLabel()->text(), QStringLiteral("SPRING GALA"));
}

void TestSettingsPanel::codeFieldReplacesPasswordForFq5()
{
    LoginSetEditor *set1 = fPanel->loginsTab()->editor(1);
    // With the upload.nox action, set 1 shows the masked password field and hides the code field.
    store().setValue(PrefKey::prefNoxFuseAction, QStringLiteral("upload.nox"));
    settle();
    QVERIFY(set1->passwordField()->isVisible());
    QVERIFY(!set1->codeField()->isVisible());
    QCOMPARE(set1->passwordField()->echoMode(), QLineEdit::Password);

    // The upper-case UPLOAD.FQ5 action swaps in the code field for set 1.
    store().setValue(PrefKey::prefNoxFuseAction, QStringLiteral("UPLOAD.FQ5"));
    settle();
    QVERIFY(set1->codeField()->isVisible());
    QVERIFY(!set1->passwordField()->isVisible());
    QTest::keyClicks(set1->codeField(), QStringLiteral("abc"));
    // The code formatter upper-cases the text, and the store gets the formatted text rather than
    // the raw keystrokes: typing abc stores ABC.
    QCOMPARE(set1->codeField()->text(), QStringLiteral("ABC"));
    QCOMPARE(store().stringValue(QStringLiteral("userLoginPassword1")), QStringLiteral("ABC"));
    QTest::keyClicks(set1->codeField(), QStringLiteral("DEFGHIJ"));
    // The code is capped at nine characters: ABC plus DEFGHIJ would be ten, so the J is dropped
    // and ABCDEFGHI is both shown and stored.
    QCOMPARE(set1->codeField()->text(), QStringLiteral("ABCDEFGHI"));
    QCOMPARE(store().stringValue(QStringLiteral("userLoginPassword1")), QStringLiteral("ABCDEFGHI"));
    // Other sets keep a password field, revealed on request.
    store().setValue(PrefKey::prefRevealSecureTextField, true);
    settle();
    // prefRevealSecureTextField switches the other sets' password fields to plain echo.
    QCOMPARE(fPanel->loginsTab()->editor(2)->passwordField()->echoMode(), QLineEdit::Normal);
}

void TestSettingsPanel::folderChoices_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("chosen"); // relative to the test folder
    QTest::addColumn<QString>("reason"); // empty: accepted

    // Each row picks a folder for one role against the Upload source and Uploaded mirror. A
    // non-empty reason must appear in the refusal, and the key must stay unchanged.
    QTest::newRow("source, sound") << "source" << "Other" << "";
    QTest::newRow("mirror, sound") << "mirror" << "Other" << "";
    QTest::newRow("missing") << "source" << "Nowhere" << "does not exist";
    QTest::newRow("a file") << "mirror" << "file.txt" << "not a folder";
    QTest::newRow("same as the other") << "source" << "Uploaded" << "same folder";
    QTest::newRow("mirror inside the source") << "mirror" << "Upload/Done" << "inside the other";
    QTest::newRow("source inside the mirror") << "source" << "Uploaded/Incoming" << "inside the other";
    // "." is the test folder itself, which contains the Uploaded mirror.
    QTest::newRow("source holds the mirror") << "source" << "." << "holds the other";
    // Locked is given read and execute permission only, so it cannot be written.
    QTest::newRow("unwritable") << "mirror" << "Locked" << "cannot be written";
}

void TestSettingsPanel::folderChoices()
{
    QFETCH(QString, role);
    QFETCH(QString, chosen);
    QFETCH(QString, reason);
    // Root ignores folder permissions, so the unwritable row cannot be refused there.
    if (chosen == QLatin1String("Locked") && ::geteuid() == 0)
        QSKIP("root writes into any folder");
    // Every folder is made for every row, so each choice differs only in the rule it breaks.
    for (const char *folder : {"Other", "Upload/Done", "Uploaded/Incoming", "Locked"})
        QDir().mkpath(fDir.filePath(QLatin1String(folder)));
    QFile::setPermissions(fDir.filePath(QStringLiteral("Locked")), QFile::ReadOwner | QFile::ExeOwner);
    QFile file(fDir.filePath(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    store().setValue(PrefKey::prefLocalSourceUploadFolder, fSource);
    store().setValue(PrefKey::prefLocalMasterMirrorSiteFolder, fMirror);

    FolderField *field = role == QLatin1String("source") ? fPanel->foldersTab()->sourceField() : fPanel->foldersTab()->mirrorField();
    const QString key = role == QLatin1String("source") ? QString(PrefKey::prefLocalSourceUploadFolder) : QString(PrefKey::prefLocalMasterMirrorSiteFolder);
    const QString before = store().stringValue(key);
    QString asked;
    // The asker answers the folder prompt: it records the message and returns the row's path,
    // cleaned so that "." becomes the test folder itself.
    field->setAsker([&](const QString &message, const QString &) {
        asked = message;
        return QDir::cleanPath(fDir.filePath(chosen));
    });
    field->chooseButton()->click();
    QVERIFY(asked.startsWith(QLatin1String("Please Select Your LOCAL")));
    if (reason.isEmpty()) {
        // Accepted: the cleaned path is stored, the reason label hides, the field shows as valid,
        // and its tooltip carries the full stored path.
        QCOMPARE(store().stringValue(key), QDir::cleanPath(fDir.filePath(chosen)));
        QVERIFY(field->reasonLabel()->isHidden());
        QVERIFY(field->isShownValid());
        QCOMPARE(field->pathField()->toolTip(), store().stringValue(key));
    } else {
        // Refused: the key keeps its previous value and the visible reason label names the broken
        // rule.
        QCOMPARE(store().stringValue(key), before);
        QVERIFY(!field->reasonLabel()->isHidden());
        QVERIFY2(field->reasonLabel()->text().contains(reason), qPrintable(field->reasonLabel()->text()));
    }
    QFile::setPermissions(fDir.filePath(QStringLiteral("Locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSettingsPanel::validityColoursFollowTheFolders()
{
    store().setValue(PrefKey::prefLocalSourceUploadFolder, fSource);
    // Gone does not exist yet, so the mirror is invalid while the source is sound.
    store().setValue(PrefKey::prefLocalMasterMirrorSiteFolder, fDir.filePath(QStringLiteral("Gone")));
    // Switching away and back makes the folders tab recheck its paths, writing the validity flags
    // and colouring the fields.
    fPanel->selectTab(QLatin1String(SettingsPanel::kLoginsTab));
    fPanel->selectTab(QLatin1String(SettingsPanel::kFoldersTab));
    settle();
    QCOMPARE(store().value(PrefKey::prefIsValidLocalSourceUploadFolder), QVariant(true));
    QCOMPARE(store().value(PrefKey::prefIsValidLocalMasterMirrorSiteFolder), QVariant(false));
    QVERIFY(!isRed(fPanel->foldersTab()->sourceField()->pathField()));
    QVERIFY(isRed(fPanel->foldersTab()->mirrorField()->pathField()));
    // The folder comes back: the colour changes when the tab is shown again.
    QDir().mkpath(fDir.filePath(QStringLiteral("Gone")));
    fPanel->selectTab(QLatin1String(SettingsPanel::kStationTab));
    fPanel->selectTab(QLatin1String(SettingsPanel::kFoldersTab));
    settle();
    QVERIFY(!isRed(fPanel->foldersTab()->mirrorField()->pathField()));
    // The hi-res search folder has its flag too.
    store().setValue(PrefKey::prefNoxHiResAlternatePath1, fDir.filePath(QStringLiteral("NoArchive")));
    fPanel->selectTab(QLatin1String(SettingsPanel::kHiResTab));
    settle();
    QCOMPARE(store().value(PrefKey::prefIsValidNoxHiResAlternatePath1), QVariant(false));
    QVERIFY(isRed(fPanel->hiResTab()->folderFields().first()->pathField()));
}

void TestSettingsPanel::folderChoiceRefusedWhileCycleRuns()
{
    store().setValue(PrefKey::prefLocalSourceUploadFolder, fSource);
    bool running = true;
    // The cycle-running test is read on each click. While it returns true, the asker is never
    // called, the key keeps its value, and the panel shows an error mentioning Pause.
    fPanel->setCycleRunningTest([&running] { return running; });
    int asked = 0;
    FolderField *field = fPanel->foldersTab()->sourceField();
    field->setAsker([&](const QString &, const QString &) {
        ++asked;
        return fDir.filePath(QStringLiteral("Other"));
    });
    QDir().mkpath(fDir.filePath(QStringLiteral("Other")));
    field->chooseButton()->click();
    QCOMPARE(asked, 0);
    QCOMPARE(store().stringValue(PrefKey::prefLocalSourceUploadFolder), fSource);
    QVERIFY(fPanel->isMessageError());
    QVERIFY(fPanel->message().contains(QLatin1String("Pause")));
    // Once the cycle stops, the same click asks exactly once and stores the returned path
    // unchanged.
    running = false;
    field->chooseButton()->click();
    QCOMPARE(asked, 1);
    QCOMPARE(store().stringValue(PrefKey::prefLocalSourceUploadFolder), fDir.filePath(QStringLiteral("Other")));
}

void TestSettingsPanel::orderSwitchesEnableTheirGroup()
{
    // The hi-res and downloads tabs share one layout: the switch's checked state rules the group's
    // enabled state, and a click flips both.
    for (OrdersTab *tab : {fPanel->hiResTab(), fPanel->downloadsTab()}) {
        const bool on = tab->orderSwitch()->isChecked();
        QCOMPARE(tab->group()->isEnabled(), on);
        tab->orderSwitch()->click();
        settle();
        QCOMPARE(tab->group()->isEnabled(), !on);
        QCOMPARE(tab->group()->objectName(), QStringLiteral("nsbox1"));
    }
    // After the flips, each group's enabled state matches its stored switch key: prefDoCheckOrders
    // for hi-res, prefDoCheckOrdersDD for downloads.
    QVERIFY(store().boolValue(PrefKey::prefDoCheckOrders) == fPanel->hiResTab()->group()->isEnabled());
    QVERIFY(store().boolValue(PrefKey::prefDoCheckOrdersDD) == fPanel->downloadsTab()->group()->isEnabled());
}

void TestSettingsPanel::lockDisablesAndEnablesTheTabs()
{
    // Orders are switched off first, so after unlocking, the hi-res group must stay disabled by
    // its switch rather than be re-enabled by the lock.
    store().setValue(PrefKey::prefDoCheckOrders, false);
    settle();
    fPanel->lockButton()->click(); // locks
    QVERIFY(!fPanel->isUnlocked());
    QVERIFY(!fPanel->loginsTab()->editor(1)->accountField()->isEnabled());
    QVERIFY(!fPanel->foldersTab()->sourceField()->chooseButton()->isEnabled());
    // The lock button itself stays enabled while everything else is locked, so the panel can be
    // unlocked again.
    QVERIFY(fPanel->lockButton()->isEnabled());
    fPanel->lockButton()->click(); // unlocks
    QVERIFY(fPanel->loginsTab()->editor(1)->accountField()->isEnabled());
    QVERIFY(fPanel->foldersTab()->sourceField()->chooseButton()->isEnabled());
    // The switch still rules its group.
    QVERIFY(!fPanel->hiResTab()->group()->isEnabled());
}

void TestSettingsPanel::optionalDomainPopupBuildsTheAddress()
{
    store().setValue(PrefKey::prefNoxURLDictionary,
                     QVariantMap{{PrefKey::prefOptionalBaseDomainFormat, QStringLiteral("https://upload.%@/fuse")},
                                 {PrefKey::prefOptionalDomainArray, QVariantList{"nox.example", "nox.example.de", "nox.example.fr"}}});
    settle();
    QComboBox *popup = fPanel->serviceTab()->domainPopup();
    QCOMPARE(popup->count(), 3);
    QVERIFY(popup->isEnabled());
    popup->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which is the signal the panel acts on, so the
    // signal is emitted by hand.
    emit popup->activated(2);
    // Both the chosen index and the built address are stored at once. The address label follows
    // after settle().
    QCOMPARE(store().integerValue(PrefKey::prefOptionalDomainTag), 2);
    QCOMPARE(store().stringValue(PrefKey::prefNoxURLNew), QStringLiteral("https://upload.nox.example.fr/fuse"));
    settle();
    QCOMPARE(fPanel->serviceTab()->addressLabel()->text(), QStringLiteral("https://upload.nox.example.fr/fuse"));
}

void TestSettingsPanel::exportAndImportRoundTrip()
{
    store().setValue(QStringLiteral("userLoginName2"), QStringLiteral("fq5shop"));
    store().setValue(PrefKey::prefSecondsBetweenScans, 33.0);
    store().setValue(PrefKey::prefLocalSourceUploadFolder, fSource);
    // The save panel's name gets ".plist" when it lacks it.
    fPanel->setFileAskers([this] { return fDir.filePath(QStringLiteral("station-backup")); }, [this] {
        return fDir.filePath(QStringLiteral("station-backup.plist"));
    });
    fPanel->findChild<QPushButton *>(QStringLiteral("exportButton"))->click();
    const QString written = fDir.filePath(QStringLiteral("station-backup.plist"));
    QVERIFY(QFile::exists(written));
    // No file is written under the bare name the save asker returned.
    QVERIFY(!QFile::exists(fDir.filePath(QStringLiteral("station-backup"))));
    QVERIFY(!fPanel->isMessageError());
    QVERIFY(fPanel->message().contains(written));

    store().setValue(QStringLiteral("userLoginName2"), QStringLiteral("changed"));
    store().setValue(PrefKey::prefSecondsBetweenScans, 99.0);
    store().setValue(PrefKey::prefMetaData, QStringLiteral("kept")); // not in the file
    fPanel->findChild<QPushButton *>(QStringLiteral("importButton"))->click();
    QVERIFY2(!fPanel->isMessageError(), qPrintable(fPanel->message()));
    QCOMPARE(store().stringValue(QStringLiteral("userLoginName2")), QStringLiteral("fq5shop"));
    QCOMPARE(store().doubleValue(PrefKey::prefSecondsBetweenScans), 33.0);
    // Import sets only the keys found in the file, so prefMetaData, set after the export, keeps
    // its value.
    QCOMPARE(store().stringValue(PrefKey::prefMetaData), QStringLiteral("kept"));
    settle();
    QCOMPARE(fPanel->loginsTab()->editor(2)->accountField()->text(), QStringLiteral("fq5shop"));
}

void TestSettingsPanel::importOfABadFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("told");
    // Three bad files: text that is not a property list, a list at the top instead of a
    // dictionary, and a dictionary whose prefSecondsBetweenScans holds a string.
    QTest::newRow("not a property list") << QByteArray("this is not a settings file\n") << "Nothing was changed";
    QTest::newRow("a list, not a dictionary")
        << PlistConverter::toXml(QVariantList{QStringLiteral("prefAutoSynchronize")}) << "Nothing was changed";
    // The whole file is refused even though userLoginName2 is fine, and the message names the key
    // with the wrong type.
    QTest::newRow("wrong types")
        << PlistConverter::toXml(QVariantMap{{QStringLiteral("userLoginName2"), QStringLiteral("fine")},
                                             {QStringLiteral("prefSecondsBetweenScans"), QStringLiteral("soon")}})
        << "prefSecondsBetweenScans";
}

void TestSettingsPanel::importOfABadFileChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    const QString path = fDir.filePath(QStringLiteral("bad.plist"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    store().setValue(QStringLiteral("userLoginName2"), QStringLiteral("before"));
    // A snapshot of every user value. After the failed import it must match exactly, so no key is
    // partly written.
    const QVariantMap before = store().userValues();
    QVERIFY(!fPanel->importFrom(path));
    QCOMPARE(store().userValues(), before);
    QVERIFY(fPanel->isMessageError());
    QVERIFY2(fPanel->message().contains(told), qPrintable(fPanel->message()));
}

void TestSettingsPanel::revertRestoresTheFactoryValues()
{
    // The factory value is read from the registered defaults, so the check holds for whatever
    // default is registered.
    const QVariant factory = store().registeredDefaults().value(QString(PrefKey::prefSecondsBetweenScans));
    QVERIFY(factory.isValid());
    store().setValue(PrefKey::prefSecondsBetweenScans, 999.0);
    // Reverting puts the key back to its factory value at once. The spin box shows it after
    // settle().
    fPanel->revertToFactoryValues();
    QCOMPARE(store().value(PrefKey::prefSecondsBetweenScans).toDouble(), factory.toDouble());
    settle();
    QCOMPARE(fPanel->findChild<QDoubleSpinBox *>(QString(PrefKey::prefSecondsBetweenScans))->value(), factory.toDouble());
}

void TestSettingsPanel::saveChecksTheFoldersFirst()
{
    bool valid = false;
    int saved = 0;
    // The first action decides whether the folders pass; the second counts saves.
    fPanel->setSaveActions([&valid] { return valid; }, [&saved] { ++saved; });
    QPushButton *save = fPanel->findChild<QPushButton *>(QStringLiteral("saveButton"));
    // With invalid folders, Save keeps the panel open, saves nothing, shows an error and switches
    // to the folders tab.
    save->click();
    QVERIFY(fPanel->isVisible());
    QCOMPARE(saved, 0);
    QVERIFY(fPanel->isMessageError());
    QCOMPARE(fPanel->tabs()->currentWidget(), fPanel->foldersTab());
    valid = true;
    // The spy is created before the second click, so the single closed signal is counted.
    QSignalSpy closed(fPanel.get(), &SettingsPanel::closed);
    save->click();
    QVERIFY(!fPanel->isVisible());
    QCOMPARE(saved, 1);
    QCOMPARE(closed.count(), 1);
    // A successful save also leaves the panel locked.
    QVERIFY(!fPanel->isUnlocked());
}

ARDO_TEST_MAIN(TestSettingsPanel)
#include "tst_SettingsPanel.moc"
