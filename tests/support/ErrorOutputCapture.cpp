#include "ErrorOutputCapture.h"

#include <cstdio>
#include <unistd.h>

ErrorOutputCapture::ErrorOutputCapture()
{
    if (!fFile.open())
        return;
    std::fflush(stderr);
    fSaved = ::dup(STDERR_FILENO);
    ::dup2(fFile.handle(), STDERR_FILENO);
}

ErrorOutputCapture::~ErrorOutputCapture()
{
    text();
}

QString ErrorOutputCapture::text()
{
    if (fSaved >= 0) {
        std::fflush(stderr);
        ::dup2(fSaved, STDERR_FILENO);
        ::close(fSaved);
        fSaved = -1;
        fFile.seek(0);
        fBytes = fFile.readAll();
        std::fwrite(fBytes.constData(), 1, size_t(fBytes.size()), stderr);
    }
    return QString::fromUtf8(fBytes);
}
