/*
 * Finds the front program relative to the program that is running. Its own path comes from
 * QCoreApplication, or from /proc/self/exe when that is not available. The front is then looked
 * for beside it or at one fixed relative place, and the program's own path is the fallback.
 */
#include "FrontProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString ownFilePath()
{
    // Before a QCoreApplication exists, or when it gives no path, /proc/self/exe is used.
    // canonicalFilePath resolves that link to the real file.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return path.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() : path;
}
} // namespace

QString FrontProgram::forProgramIn(const QString &programDir)
{
    // The first candidate that is an executable regular file wins. Its canonical path resolves any
    // symbolic links on the way.
    for (const QString &candidate : {programDir + QStringLiteral("/" ARDO_FRONT_NAME),
                                     programDir + QStringLiteral("/" ARDO_FRONT_FROM_STATION "/" ARDO_FRONT_NAME)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QString();
}

QString FrontProgram::filePath()
{
    const QString own = ownFilePath();
    const QString front = forProgramIn(QFileInfo(own).absolutePath());
    // A program with no front at either place, such as a test program, gets its own path back.
    return front.isEmpty() ? own : front;
}

QString FrontProgram::dirPath()
{
    return QFileInfo(filePath()).absolutePath();
}
