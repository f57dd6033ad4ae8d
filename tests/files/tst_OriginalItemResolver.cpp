// Finding an ordered picture by the path it had on the capture machine: the
// path as given, each tail of it under the search folders, the visible
// folders inside the first search folder only, and the decoding of the
// percent-encoded location.

#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "files/OriginalItemResolver.h"
#include "platform/MacRomanText.h"

#include <QTemporaryDir>

class TestOriginalItemResolver : public QObject
{
    Q_OBJECT
private slots:
    void candidatesReplayTheTail();
    void resolution_data();
    void resolution();
    void methodTags_data();
    void methodTags();
    void aFolderIsOnlyAnAnswerAsGiven();
    void dotDotIsRefused();
    void locationsAreDecoded_data();
    void locationsAreDecoded();
    void aBatchSeesTheFoldersAsListed();
    void announcedLocationsAnswerAsUnannouncedOnes();

private:
    // All cases share fDir, so each case works in its own subfolder (tags, folders, dots, batch,
    // announced).
    QString path(const QString &relative) const { return fDir.path() + QLatin1Char('/') + relative; }
    QTemporaryDir fDir;
};

void TestOriginalItemResolver::candidatesReplayTheTail()
{
    // The candidates are the location itself first, then the search folder joined with each tail
    // of the location, longest first. For a path of five parts that gives five tails, from
    // "Volumes/CARD1/DCIM/100EOS/IMG_1.jpg" down to "IMG_1.jpg".
    QCOMPARE(OriginalItemResolver::candidatesInFolder(QStringLiteral("/Volumes/CARD1/DCIM/100EOS/IMG_1.jpg"),
                                                      QStringLiteral("/Archive")),
             (QStringList{QStringLiteral("/Volumes/CARD1/DCIM/100EOS/IMG_1.jpg"),
                          QStringLiteral("/Archive/Volumes/CARD1/DCIM/100EOS/IMG_1.jpg"),
                          QStringLiteral("/Archive/CARD1/DCIM/100EOS/IMG_1.jpg"),
                          QStringLiteral("/Archive/DCIM/100EOS/IMG_1.jpg"), QStringLiteral("/Archive/100EOS/IMG_1.jpg"),
                          QStringLiteral("/Archive/IMG_1.jpg")}));
    // A relative location (the file-name fallback's) is first tried as it is.
    QCOMPARE(OriginalItemResolver::candidatesInFolder(QStringLiteral("12/12_0042.jpg"), QStringLiteral("/A")),
             (QStringList{QStringLiteral("12/12_0042.jpg"), QStringLiteral("/A/12_0042.jpg")}));
}

void TestOriginalItemResolver::resolution_data()
{
    QTest::addColumn<QStringList>("files");       // below the temporary folder
    QTest::addColumn<QString>("location");        // "@" stands for the temporary folder
    QTest::addColumn<QStringList>("searchList");  // relative to it
    QTest::addColumn<QString>("expected");        // relative, empty for none

    const QString card = QStringLiteral("/Volumes/CARD1/DCIM/100EOS/IMG_1.jpg");
    // The location exists as written, so no search folder is needed.
    QTest::newRow("as given") << QStringList{QStringLiteral("card/IMG_1.jpg")} << QStringLiteral("@/card/IMG_1.jpg")
                              << QStringList{QStringLiteral("Archive")} << QStringLiteral("card/IMG_1.jpg");
    QTest::newRow("tail: whole path under the folder")
        << QStringList{QStringLiteral("Archive/Volumes/CARD1/DCIM/100EOS/IMG_1.jpg")} << card
        << QStringList{QStringLiteral("Archive")} << QStringLiteral("Archive/Volumes/CARD1/DCIM/100EOS/IMG_1.jpg");
    QTest::newRow("tail: from the volume name") << QStringList{QStringLiteral("Archive/CARD1/DCIM/100EOS/IMG_1.jpg")}
                                                << card << QStringList{QStringLiteral("Archive")}
                                                << QStringLiteral("Archive/CARD1/DCIM/100EOS/IMG_1.jpg");
    QTest::newRow("tail: camera folder") << QStringList{QStringLiteral("Archive/100EOS/IMG_1.jpg")} << card
                                         << QStringList{QStringLiteral("Archive")} << QStringLiteral("Archive/100EOS/IMG_1.jpg");
    QTest::newRow("tail: the file name") << QStringList{QStringLiteral("Archive/IMG_1.jpg")} << card
                                         << QStringList{QStringLiteral("Archive")} << QStringLiteral("Archive/IMG_1.jpg");
    // Both files exist. The longer tail comes earlier in the candidates and wins.
    QTest::newRow("the longest tail wins") << QStringList{QStringLiteral("Archive/IMG_1.jpg"), QStringLiteral("Archive/100EOS/IMG_1.jpg")}
                                           << card << QStringList{QStringLiteral("Archive")} << QStringLiteral("Archive/100EOS/IMG_1.jpg");
    // When no tail matches, the folders directly inside the first search folder are looked into
    // for the file name.
    QTest::newRow("a folder inside the first search folder")
        << QStringList{QStringLiteral("Archive/Day1/IMG_1.jpg")} << card << QStringList{QStringLiteral("Archive")}
        << QStringLiteral("Archive/Day1/IMG_1.jpg");
    // Archive/2024/Day1 is two levels below the search folder, deeper than that look reaches.
    QTest::newRow("two levels down is not searched") << QStringList{QStringLiteral("Archive/2024/Day1/IMG_1.jpg")} << card
                                                     << QStringList{QStringLiteral("Archive")} << QString();
    QTest::newRow("an invisible folder is not searched") << QStringList{QStringLiteral("Archive/.cache/IMG_1.jpg")} << card
                                                         << QStringList{QStringLiteral("Archive")} << QString();
    // resolution writes "Old" into the .hidden file, so the Old folder is skipped.
    QTest::newRow("a folder listed in .hidden is not searched")
        << QStringList{QStringLiteral("Archive/Old/IMG_1.jpg"), QStringLiteral("Archive/.hidden")} << card
        << QStringList{QStringLiteral("Archive")} << QString();
    // Only the first search folder's inner folders are looked into.
    QTest::newRow("folders of the second entry are not searched")
        << QStringList{QStringLiteral("Second/Day1/IMG_1.jpg")} << card
        << QStringList{QStringLiteral("First"), QStringLiteral("Second")} << QString();
    QTest::newRow("the second entry itself is searched") << QStringList{QStringLiteral("Second/IMG_1.jpg")} << card
                                                         << QStringList{QStringLiteral("First"), QStringLiteral("Second")}
                                                         << QStringLiteral("Second/IMG_1.jpg");
    // Second/IMG_1.jpg, a tail of a later entry, beats First/Day1/IMG_1.jpg. Every entry's tails
    // come before the first entry's inner folders.
    QTest::newRow("entries before the first one's folders")
        << QStringList{QStringLiteral("First/Day1/IMG_1.jpg"), QStringLiteral("Second/IMG_1.jpg")} << card
        << QStringList{QStringLiteral("First"), QStringLiteral("Second")} << QStringLiteral("Second/IMG_1.jpg");
    // The relative path is not joined whole (see candidatesInFolder). Main/12 is found as a folder
    // directly inside Main.
    QTest::newRow("relative: the fallback's digits folder")
        << QStringList{QStringLiteral("Main/12/12_0042.jpg")} << QStringLiteral("12/12_0042.jpg")
        << QStringList{QStringLiteral("Main")} << QStringLiteral("Main/12/12_0042.jpg");
    QTest::newRow("nothing there") << QStringList{QStringLiteral("Archive/IMG_2.jpg")} << card
                                   << QStringList{QStringLiteral("Archive")} << QString();
}

void TestOriginalItemResolver::resolution()
{
    QFETCH(QStringList, files);
    QFETCH(QString, location);
    QFETCH(QStringList, searchList);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &file : files)
        TestFiles::write(dir.filePath(file), file.endsWith(QLatin1String(".hidden")) ? "Old\n" : "picture");
    location.replace(QLatin1Char('@'), dir.path());
    QStringList list;
    for (const QString &folder : searchList)
        list << dir.filePath(folder);
    // Tag 3 turns on both the as-given lookup and the folder search.
    OriginalItemResolver resolver(OriginalItemResolver::Method::fromTag(3));
    const std::optional<QString> found = resolver.doResolveOriginalPath(location, list);
    QCOMPARE(found.value_or(QString()), expected.isEmpty() ? QString() : dir.filePath(expected));
}

void TestOriginalItemResolver::methodTags_data()
{
    QTest::addColumn<qint64>("tag");
    QTest::addColumn<bool>("findsAsGiven");
    QTest::addColumn<bool>("findsInFolder");
    QTest::newRow("0: neither") << qint64(0) << false << false;
    QTest::newRow("1: as given") << qint64(1) << true << false;
    // With only the folder search, the location still counts because it is the first candidate.
    QTest::newRow("2: folders") << qint64(2) << true << true; // the location itself is the first candidate
    QTest::newRow("3: both") << qint64(3) << true << true;
    // Tag 4 finds neither, like tag 0.
    QTest::newRow("4: neither") << qint64(4) << false << false;
    // 65539 is 65536 + 3, so keeping the low 16 bits leaves 3.
    QTest::newRow("65539 is 3 as a small integer") << qint64(65539) << true << true;
}

void TestOriginalItemResolver::methodTags()
{
    QFETCH(qint64, tag);
    QFETCH(bool, findsAsGiven);
    QFETCH(bool, findsInFolder);
    // This file exists at the location asked for, so only the as-given check is needed.
    const QString atOldPath = TestFiles::write(path(QStringLiteral("tags/old/A_1.jpg")), "a");
    // B_1.jpg exists only under Archive, so /Volumes/X/B_1.jpg is found only through a tail under
    // the search folder.
    TestFiles::write(path(QStringLiteral("tags/Archive/B_1.jpg")), "b");
    const QStringList list{path(QStringLiteral("tags/Archive"))};
    OriginalItemResolver resolver(OriginalItemResolver::Method::fromTag(tag));
    QCOMPARE(resolver.doResolveOriginalPath(atOldPath, list).has_value(), findsAsGiven);
    QCOMPARE(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/X/B_1.jpg"), list).has_value(), findsInFolder);
}

void TestOriginalItemResolver::aFolderIsOnlyAnAnswerAsGiven()
{
    // mkpath makes folders whose names look like pictures.
    QVERIFY(QDir().mkpath(path(QStringLiteral("folders/Archive/IMG_9.jpg"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("folders/old/IMG_8.jpg"))));
    const QStringList list{path(QStringLiteral("folders/Archive"))};
    OriginalItemResolver both(OriginalItemResolver::Method::fromTag(3));
    // With both methods on, a folder at the exact location is answered as given.
    QCOMPARE(both.doResolveOriginalPath(path(QStringLiteral("folders/old/IMG_8.jpg")), list).value_or(QString()),
             path(QStringLiteral("folders/old/IMG_8.jpg")));
    // A folder of the right name inside the search folder is not an answer.
    QVERIFY(!both.doResolveOriginalPath(QStringLiteral("/Volumes/X/IMG_9.jpg"), list));
    OriginalItemResolver folders(OriginalItemResolver::Method::fromTag(2));
    // With the folder search alone, the same folder location answers nothing.
    QVERIFY(!folders.doResolveOriginalPath(path(QStringLiteral("folders/old/IMG_8.jpg")), list));
}

void TestOriginalItemResolver::dotDotIsRefused()
{
    TestFiles::write(path(QStringLiteral("dots/secret.jpg")), "x");
    QVERIFY(QDir().mkpath(path(QStringLiteral("dots/Archive/a"))));
    OriginalItemResolver resolver(OriginalItemResolver::Method::fromTag(3));
    // The tail "../secret.jpg" would reach the folder beside the search folder.
    QVERIFY(!resolver.doResolveOriginalPath(QStringLiteral("/x/../secret.jpg"), QStringList{path(QStringLiteral("dots/Archive"))}));
    // ".." in the location itself is refused too, with no search list at all.
    QVERIFY(!resolver.doResolveOriginalPath(path(QStringLiteral("dots/Archive/../secret.jpg")), std::nullopt));
    // Percent-encoded dots are refused in the same way.
    QVERIFY(!resolver.doResolveOriginalPathInPath(QStringLiteral("/x/%2E%2E/secret.jpg"), path(QStringLiteral("dots/Archive"))));
}

void TestOriginalItemResolver::locationsAreDecoded_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("decoded");
    // Encoded slashes and spaces are decoded.
    QTest::newRow("ascii") << QStringLiteral("%2FVolumes%2FA%20B%2FIMG_1.jpg") << QStringLiteral("/Volumes/A B/IMG_1.jpg");
    QTest::newRow("utf-8 escapes") << QStringLiteral("/Fotos/M%C3%BCller_1.jpg") << QStringLiteral("/Fotos/M\u00fcller_1.jpg");
    // A lone %9F is not valid UTF-8. It is read as Mac Roman and gives the same ü as the UTF-8
    // row.
    QTest::newRow("mac roman escapes") << QStringLiteral("/Fotos/M%9Fller_1.jpg") << QStringLiteral("/Fotos/M\u00fcller_1.jpg");
    // A trailing %C4 starts a UTF-8 sequence that never finishes, so it too is read as Mac Roman.
    QTest::newRow("mac roman folder mark") << QStringLiteral("/MAIN%20IMAGES%20FOLDER%20%C4") << QStringLiteral("/MAIN IMAGES FOLDER \u0192");
    // A percent sign that starts no escape, and characters already decoded, pass through
    // unchanged.
    QTest::newRow("characters already decoded") << QStringLiteral("/Fotos/Café 100%.jpg") << QStringLiteral("/Fotos/Café 100%.jpg");
    // Incomplete or non-hex escapes are kept as literal text.
    QTest::newRow("a lone percent sign") << QStringLiteral("/a%2/b%zz%") << QStringLiteral("/a%2/b%zz%");
}

void TestOriginalItemResolver::locationsAreDecoded()
{
    QFETCH(QString, location);
    QFETCH(QString, decoded);
    QCOMPARE(OriginalItemResolver::decodedLocation(location), decoded);
}

void TestOriginalItemResolver::aBatchSeesTheFoldersAsListed()
{
    TestFiles::write(path(QStringLiteral("batch/Archive/Day1/A_1.jpg")), "a");
    const QStringList list{path(QStringLiteral("batch/Archive"))};
    OriginalItemResolver resolver(OriginalItemResolver::Method::fromTag(2));
    // A2 is found in Day1, a folder directly inside Archive.
    QVERIFY(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/C/A_1.jpg"), list));
    // A picture removed after the folders were listed is not answered.
    QVERIFY(QFile::remove(path(QStringLiteral("batch/Archive/Day1/A_1.jpg"))));
    // Asked again with the same list after the file was removed, the resolver answers none.
    QVERIFY(!resolver.doResolveOriginalPath(QStringLiteral("/Volumes/C/A_1.jpg"), list));
    // Another list is listed afresh.
    TestFiles::write(path(QStringLiteral("batch/Other/Day2/B_1.jpg")), "b");
    // Other/Day2 is new, and it is found because this list is looked at afresh.
    QVERIFY(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/C/B_1.jpg"), QStringList{path(QStringLiteral("batch/Other"))}));
}

void TestOriginalItemResolver::announcedLocationsAnswerAsUnannouncedOnes()
{
    TestFiles::write(path(QStringLiteral("announced/Archive/Day1/C_1.jpg")), "c");
    TestFiles::write(path(QStringLiteral("announced/Archive/Day2/100EOS/C_2.jpg")), "c");
    TestFiles::write(path(QStringLiteral("announced/Archive/Day3/D_1.jpg")), "d");
    const QStringList list{path(QStringLiteral("announced/Archive"))};
    OriginalItemResolver resolver(OriginalItemResolver::Method::fromTag(2));
    // Locations can be announced encoded or plain, and both forms are given here.
    resolver.expectLocations({QStringLiteral("%2FVolumes%2FX%2FC_1.jpg"), QStringLiteral("/Volumes/X/DCIM/100EOS/C_2.jpg")});
    // The encoded announcement still resolves the plain location into Day1.
    QCOMPARE(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/X/C_1.jpg"), list).value_or(QString()),
             path(QStringLiteral("announced/Archive/Day1/C_1.jpg")));
    // The longest tail, 100EOS/C_2.jpg, matches inside Day2.
    QCOMPARE(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/X/DCIM/100EOS/C_2.jpg"), list).value_or(QString()),
             path(QStringLiteral("announced/Archive/Day2/100EOS/C_2.jpg")));
    // A location nobody announced is still found.
    QCOMPARE(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/X/D_1.jpg"), list).value_or(QString()),
             path(QStringLiteral("announced/Archive/Day3/D_1.jpg")));
    // A location already answered can be asked for again and is still found.
    QVERIFY(resolver.doResolveOriginalPath(QStringLiteral("/Volumes/X/C_1.jpg"), list));
}

ARDO_TEST_MAIN(TestOriginalItemResolver)
#include "tst_OriginalItemResolver.moc"
