/*
 * Runs the operator commands in-process and checks their printed JSON. `next` goes through a
 * helper that captures both streams and parses standard output as one object; `inspect` is called
 * directly, and its output parses as an array with one report per path. The ScanFixtures base
 * resets the folders and writes pictures into the source root. init adds the event name, login and
 * password that the chosen item's upload info is expected to carry. Return codes are compared with
 * 0, NextCommand::kNothingReady and NextCommand::kUsageError.
 */
#include "support/ScanFixtures.h"
#include "support/TestMain.h"

#include "app/InspectCommand.h"
#include "app/NextCommand.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Metadata for jpegWith; its kiosk station reappears as edKioskStation in the report.
const QVariantMap kFromKiosk{{QStringLiteral("ZA_kioskStation"), QStringLiteral("K1")}};

} // namespace

// The `next` dry run and the selection part of `inspect`, as an operator runs them.
class TestScanNextCommand : public QObject, public ScanFixtures
{
    Q_OBJECT
private slots:
    void init();
    void nextShowsTheItemAndMovesNothing();
    void nextWithNothingReady();
    void nextNeedsTheFolders();
    void inspectGivesEachVerdictInOrder();

private:
    int next(QJsonObject &report, QString *errors = nullptr);
};

// The event name carries spaces on purpose: the report must show it trimmed to "Gala".
void TestScanNextCommand::init()
{
    resetFolders();
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::userEnteredEventName, QStringLiteral(" Gala "));
    store.setValue(PrefKey::userLoginName, QStringLiteral("studio"));
    store.setValue(PrefKey::userLoginPassword, QStringLiteral("secret"));
}

// Standard output that is not a JSON object leaves report empty, so the field checks fail rather
// than read garbage.
int TestScanNextCommand::next(QJsonObject &report, QString *errors)
{
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    const int status = NextCommand::run({}, out, err);
    report = QJsonDocument::fromJson(outText.toUtf8()).object();
    if (errors)
        *errors = errText;
    return status;
}

// bad#1.jpg is aged more than IMG_7.jpg, yet the item is IMG_7.jpg; the name with # is only listed
// under badNames. Because this is a dry run, bad#1.jpg stays in place and no Problem Folder is
// created.
void TestScanNextCommand::nextShowsTheItemAndMovesNothing()
{
    write(QStringLiteral("/Jones/bad#1.jpg"), jpegWith(kFromKiosk));
    write(QStringLiteral("/Jones/IMG_7.jpg"), jpegWith(kFromKiosk));
    age(QStringLiteral("/Jones/bad#1.jpg"), 120);
    age(QStringLiteral("/Jones/IMG_7.jpg"), 60);
    QJsonObject report;
    QCOMPARE(next(report), 0);
    QCOMPARE(report.value(QStringLiteral("item")).toString(), QStringLiteral("/Jones/IMG_7.jpg"));
    QCOMPARE(report.value(QStringLiteral("clientName")).toString(), QStringLiteral("Jones")); // factory fuse action upload.upload
    QCOMPARE(report.value(QStringLiteral("badNames")).toArray(), QJsonArray{QStringLiteral("/Jones/bad#1.jpg")});
    const QJsonObject info = report.value(QStringLiteral("uploadItemInfo")).toObject();
    // edFileName is the full path: the root plus the item's relative path.
    QCOMPARE(info.value(QStringLiteral("edFileName")).toString(), root() + QStringLiteral("/Jones/IMG_7.jpg"));
    QCOMPARE(info.value(QStringLiteral("edEventName")).toString(), QStringLiteral("Gala"));
    QCOMPARE(info.value(QStringLiteral("edUser")).toString(), QStringLiteral("studio"));
    QCOMPARE(info.value(QStringLiteral("edKioskStation")).toString(), QStringLiteral("K1"));
    // The password must not appear in the report as it was entered.
    QVERIFY(info.value(QStringLiteral("edPasswd")).toString() != QStringLiteral("secret"));
    QVERIFY(QFile::exists(root() + QStringLiteral("/Jones/bad#1.jpg")));
    QVERIFY(!QDir(tempPath() + QStringLiteral("/Problem Folder")).exists());
}

void TestScanNextCommand::nextWithNothingReady()
{
    // A JPEG cut to its first 200 bytes is not ready yet, so nothing is chosen and a message
    // explains why.
    write(QStringLiteral("/Jones/half.jpg"), jpegWith(kFromKiosk).left(200));
    QJsonObject report;
    QCOMPARE(next(report), NextCommand::kNothingReady);
    QVERIFY(report.value(QStringLiteral("item")).isNull());
    QVERIFY(!report.value(QStringLiteral("message")).toString().isEmpty());
}

void TestScanNextCommand::nextNeedsTheFolders()
{
    // An empty source folder setting is a usage error, and standard error names the missing key.
    PreferenceStore::standard().setValue(PrefKey::prefLocalSourceUploadFolder, QString());
    QJsonObject report;
    QString errors;
    QCOMPARE(next(report, &errors), NextCommand::kUsageError);
    QVERIFY(errors.contains(QStringLiteral("prefLocalSourceUploadFolder")));
}

// A plain 8×8 JPEG carries no metadata; a copy outside the source root is inspected beside it.
void TestScanNextCommand::inspectGivesEachVerdictInOrder()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    // write creates an empty file to get its path, then QImage::save replaces it with the picture.
    const QString plain = write(QStringLiteral("/Jones/plain.jpg"), QByteArray());
    QVERIFY(image.save(plain, "JPG"));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    const QString outside = tempPath() + QStringLiteral("/outside.jpg");
    QVERIFY(QFile::copy(plain, outside));
    QCOMPARE(InspectCommand::inspect({plain, outside}, out, err), 0);
    const QJsonArray reports = QJsonDocument::fromJson(outText.toUtf8()).array();
    const QJsonObject selection = reports.at(0).toObject().value(QStringLiteral("selection")).toObject();
    QCOMPARE(selection.value(QStringLiteral("itemPath")).toString(), QStringLiteral("/Jones/plain.jpg"));
    QVERIFY(selection.value(QStringLiteral("listed")).toBool());
    QStringList order, failed;
    for (const QJsonValue &t : selection.value(QStringLiteral("tests")).toArray()) {
        order << t.toObject().value(QStringLiteral("test")).toString();
        if (!t.toObject().value(QStringLiteral("passed")).toBool())
            failed << t.toObject().value(QStringLiteral("test")).toString();
    }
    // Every selection test is reported, in this order, and only the metadata test fails for a
    // picture without metadata.
    QCOMPARE(order, (QStringList{QStringLiteral("name"), QStringLiteral("root folder"), QStringLiteral("movie"),
                                 QStringLiteral("image"), QStringLiteral("metadata"), QStringLiteral("companion movie"),
                                 QStringLiteral("muxed movie"), QStringLiteral("file type")}));
    QCOMPARE(failed, QStringList{QStringLiteral("metadata")});
    // The copy outside the source root gets no selection part.
    QVERIFY(!reports.at(1).toObject().contains(QStringLiteral("selection")));
}

ARDO_TEST_MAIN(TestScanNextCommand)
#include "tst_ScanNextCommand.moc"
