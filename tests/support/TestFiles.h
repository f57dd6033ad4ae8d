#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Files the tests set up before they run what they test.
class TestFiles
{
public:
    // Writes `bytes` at `path`, making its folder first, and gives back the
    // path. A test that cannot write its own files cannot tell anything: the
    // program stops with the path.
    static QString write(const QString &path, const QByteArray &bytes);
    // Sets the modification time of a file or folder (a link itself, not its
    // target); stops the program when it cannot.
    static void setModified(const QString &path, const QDateTime &when);
    // Makes the file system look as if it kept no creation dates, so that the
    // modification time a test sets is the item date (or back to the real
    // ones).
    static void ignoreCreationDates(bool ignore = true);

    // Every entry below folder, hidden ones too, sorted, relative to it:
    // "Day1/" for a folder, "Day1/a.jpg" for a file, "link@" for a link.
    static QStringList tree(const QString &folder);
};
