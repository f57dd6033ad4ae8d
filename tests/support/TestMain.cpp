/*
 * Points HOME and the runtime and data directories at a fresh temporary directory, while keeping
 * any platform or bundle already set outside.
 */
#include "TestMain.h"

TestEnvironment::TestEnvironment()
{
    qputenv("HOME", fHome.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", fHome.path().toUtf8());
    qputenv("XDG_DATA_HOME", (fHome.path() + QStringLiteral("/.local/share")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ARDO_BUNDLE"))
        qputenv("ARDO_BUNDLE", ARDO_BUILD_DIR "/Ardo-VeriDevuzare.bundle");
}
