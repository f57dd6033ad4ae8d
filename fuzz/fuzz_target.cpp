// One libFuzzer target: the reader named by ARDO_FUZZ_READER (see
// tests/fuzz/FuzzFeeds.h), fed each input whole.
#include "fuzz/FuzzFeeds.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {
FuzzFeeds::Feed gFeed = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // The bundle of this build tree holds the defaults that the settings
    // reader registers.
    if (qEnvironmentVariableIsEmpty("ARDO_BUNDLE"))
        qputenv("ARDO_BUNDLE", (QCoreApplication::applicationDirPath() + QStringLiteral("/../Ardo-VeriDevuzare.bundle")).toUtf8());
    gFeed = FuzzFeeds::feed(QStringLiteral(ARDO_FUZZ_READER));
    if (!gFeed)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gFeed(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
