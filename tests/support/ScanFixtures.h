#pragma once

#include "support/TestPictures.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// The folders the scan tests work in, and the pictures they put there. A test
// class derives from it (after QObject) and calls resetFolders() in init().
class ScanFixtures : public TestPictures
{
protected:
    // Forgets every user preference, makes a fresh temporary folder with an
    // empty Source in it and points the source folder preference at Source and
    // the mirror folder preference at Mirror beside it.
    void resetFolders();
    // The temporary folder that holds Source, Mirror and the problem folder.
    QString tempPath() const;
    QString root() const;

    // Writes `bytes` at `itemPath` below Source and gives back the full path.
    QString write(const QString &itemPath, const QByteArray &bytes) const;
    // Sets the item's modification time `secondsAgo` seconds back.
    void age(const QString &itemPath, int secondsAgo) const;

private:
    std::unique_ptr<QTemporaryDir> fDir;
    QString fRoot;
};
