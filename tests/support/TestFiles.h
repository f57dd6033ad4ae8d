#pragma once

#include <QByteArray>
#include <QString>

// Files the tests set up before they run what they test.
class TestFiles
{
public:
    // Writes `bytes` at `path`, making its folder first, and gives back the
    // path. A test that cannot write its own files cannot tell anything: the
    // program stops with the path.
    static QString write(const QString &path, const QByteArray &bytes);
};
