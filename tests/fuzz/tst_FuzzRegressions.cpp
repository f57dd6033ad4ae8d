#include "support/TestMain.h"

#include "fuzz/FuzzFeeds.h"

#include <QDir>
#include <QFile>

// Every input that once crashed or hung a reader under the fuzzer
// (fuzz/regressions/<reader>/) is fed to every reader: a fix must hold, and
// a fault found through one reader must not hide in another.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT
private slots:
    void foldersNameReaders();
    void everyReaderSurvivesEveryInput_data();
    void everyReaderSurvivesEveryInput();

private:
    static QString regressionsFolder() { return QStringLiteral(ARDO_SOURCE_DIR "/fuzz/regressions"); }
};

void TestFuzzRegressions::foldersNameReaders()
{
    QVERIFY2(QDir(regressionsFolder()).exists(), qPrintable(regressionsFolder()));
    const QStringList folders = QDir(regressionsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders)
        QVERIFY2(FuzzFeeds::feed(folder), qPrintable(QStringLiteral("no reader named ") + folder));
}

void TestFuzzRegressions::everyReaderSurvivesEveryInput_data()
{
    QTest::addColumn<QString>("path");
    const QDir regressions(regressionsFolder());
    for (const QString &folder : regressions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir inputs(regressions.filePath(folder));
        for (const QString &name : inputs.entryList(QDir::Files | QDir::Hidden))
            QTest::newRow(qPrintable(folder + QLatin1Char('/') + name)) << inputs.filePath(name);
    }
}

void TestFuzzRegressions::everyReaderSurvivesEveryInput()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const FuzzFeeds::Reader &reader : FuzzFeeds::readers())
        reader.feed(bytes); // a crash, a sanitizer report or the test's time limit is the failure
}

ARDO_TEST_MAIN(TestFuzzRegressions)
#include "tst_FuzzRegressions.moc"
