/*
 * Checks that VariantJson::convert stops at a depth limit instead of following a thousand nested
 * lists. The sibling number still converts, the cut branch ends in a string within 128 levels, and
 * the whole result still serializes to JSON.
 */
#include "support/TestMain.h"

#include "app/VariantJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestVariantJson : public QObject
{
    Q_OBJECT
private slots:
    void deepValuesAreCutNotFollowed();
};

void TestVariantJson::deepValuesAreCutNotFollowed()
{
    QVariant deep = QStringLiteral("bottom");
    for (int level = 0; level < 1000; ++level)
        deep = QVariantList{deep};
    const QJsonValue json = VariantJson::convert(QVariantMap{{QStringLiteral("deep"), deep}, {QStringLiteral("n"), 7}},
                                                 [](const QVariant &leaf) { return QJsonValue::fromVariant(leaf); });
    QCOMPARE(json.toObject().value(QStringLiteral("n")).toInt(), 7);
    int depth = 0;
    QJsonValue walk = json.toObject().value(QStringLiteral("deep"));
    while (walk.isArray()) {
        walk = walk.toArray().first();
        ++depth;
    }
    QVERIFY2(depth < 128, qPrintable(QString::number(depth)));
    QVERIFY(walk.isString());
    // The end string must differ from the original leaf: reaching "bottom" would mean every level
    // was followed.
    QVERIFY(walk.toString() != QStringLiteral("bottom"));
    QVERIFY(!QJsonDocument(json.toObject()).toJson().isEmpty());
}

ARDO_TEST_MAIN(TestVariantJson)
#include "tst_VariantJson.moc"
