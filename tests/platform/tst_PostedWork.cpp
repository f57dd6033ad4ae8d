#include "support/TestMain.h"

#include "platform/PostedWork.h"

#include <QThread>
#include <QTest>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Work posted from other threads runs on the object's own thread, in the
// order it was posted, and is dropped with the object.
class TestPostedWork : public QObject
{
    Q_OBJECT
private slots:
    void runsOnItsThreadInOrder();
    void droppedWithTheObject();
};

void TestPostedWork::runsOnItsThreadInOrder()
{
    PostedWork posted;
    std::vector<int> ran;        // touched on this thread only
    bool allHere = true;
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i)
            posted.post([&, i] {
                allHere = allHere && QThread::currentThread() == thread();
                ran.push_back(i);
            });
    });
    poster.join();
    QVERIFY(ran.empty()); // nothing runs before the event loop turns
    QTRY_COMPARE(ran.size(), size_t(500));
    QVERIFY(allHere);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(ran[size_t(i)], i);
}

void TestPostedWork::droppedWithTheObject()
{
    auto ran = std::make_shared<int>(0);
    {
        PostedWork posted;
        std::thread([&] { posted.post([ran] { ++*ran; }); }).join();
    }
    QTest::qWait(50);
    QCOMPARE(*ran, 0);
}

ARDO_TEST_MAIN(TestPostedWork)
#include "tst_PostedWork.moc"
