/*
 * Points the process's error descriptor at a temporary file for the object's lifetime and keeps a
 * duplicate of the real one. The destructor restores the real descriptor and replays the captured
 * text to it.
 */
#include "ErrorOutputCapture.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

ErrorOutputCapture::ErrorOutputCapture()
{
    if (!fFile.open())
        qFatal("ErrorOutputCapture: no temporary file");
    // Flushing first keeps text still buffered in stdio from landing in the file.
    std::fflush(stderr);
    fSaved = ::dup(STDERR_FILENO);
    ::dup2(fFile.handle(), STDERR_FILENO);
}

ErrorOutputCapture::~ErrorOutputCapture()
{
    std::fflush(stderr);
    ::dup2(fSaved, STDERR_FILENO);
    ::close(fSaved);
    const QByteArray bytes = text().toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

QString ErrorOutputCapture::text() const
{
    // Flushes so that text still in stdio's buffer is in the file before it is reread by name.
    std::fflush(stderr);
    QFile file(fFile.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int ErrorOutputCapture::countLines(const QString &needle) const
{
    int count = 0;
    for (const QString &line : text().split(QLatin1Char('\n')))
        count += line.contains(needle) ? 1 : 0;
    return count;
}
