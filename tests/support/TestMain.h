#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Every test program runs with its own temporary HOME, so the preference
// store, the logs and the launch agents of the tests never touch the real
// ones, and with the bundle of the build (ARDO_BUNDLE, set by CTest).
class TestEnvironment
{
public:
    TestEnvironment();
    QString home() const { return fHome.path(); }

private:
    QTemporaryDir fHome;
};

#define ARDO_TEST_MAIN(TestClass)                        \
    int main(int argc, char *argv[])                     \
    {                                                    \
        TestEnvironment environment;                     \
        QApplication app(argc, argv);                    \
        TestClass tc;                                    \
        QTEST_SET_MAIN_SOURCE_PATH                       \
        return QTest::qExec(&tc, argc, argv);            \
    }
