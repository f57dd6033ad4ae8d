#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Pictures for the metadata tests, made at test time by tools independent of
// our code: ImageMagick's convert draws them and the exiv2 command writes
// their metadata (both installed by scripts/bootstrap). Helpers answer false
// and keep the reason in error() so that a test can QVERIFY2 on them.
class PictureFixtures
{
public:
    explicit PictureFixtures(const QString &folder) : fFolder(folder) {}

    QString path(const QString &name) const { return QDir(fFolder).filePath(name); }
    QString error() const { return fError; }

    // A small picture drawn by convert; the format follows the extension.
    // `noise` makes it incompressible, hence larger.
    bool draw(const QString &name, const QString &size = QStringLiteral("16x16"), bool noise = false)
    {
        QStringList args{QStringLiteral("-size"), size, QStringLiteral("gradient:red-blue")};
        if (noise)
            args = QStringList{QStringLiteral("-size"), size, QStringLiteral("xc:gray"),
                               QStringLiteral("+noise"), QStringLiteral("Random")};
        return run("convert", args << path(name));
    }

    // exiv2 modify commands ("set Exif.Image.Make Maker"...), one -M each.
    bool exiv2(const QString &name, const QStringList &commands)
    {
        QStringList args;
        for (const QString &c : commands)
            args << QStringLiteral("-M") << c;
        return run("exiv2", args << path(name));
    }

    bool setUserComment(const QString &name, const QString &text, const QString &charset = QStringLiteral("Ascii"))
    {
        return exiv2(name, {QStringLiteral("set Exif.Photo.UserComment charset=%1 %2").arg(charset, text)});
    }

    // Raw comment bytes (any bytes but line ends, any length) through an
    // exiv2 command file, which argv could not carry.
    bool setRawUserComment(const QString &name, const QByteArray &bytes)
    {
        QFile commands(path(name + QStringLiteral(".exiv2cmd")));
        if (!commands.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write ") + commands.fileName());
        commands.write("set Exif.Photo.UserComment charset=Undefined " + bytes + "\n");
        commands.close();
        return run("exiv2", {QStringLiteral("-m"), commands.fileName(), path(name)});
    }

    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool write(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return fail(QStringLiteral("cannot write ") + f.fileName());
        return true;
    }

    // Runs a tool and answers its standard output, empty on failure.
    QByteArray output(const char *tool, const QStringList &args)
    {
        QByteArray out;
        return run(tool, args, &out) ? out : QByteArray();
    }

    bool run(const char *tool, const QStringList &args, QByteArray *out = nullptr)
    {
        const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
        if (program.isEmpty())
            return fail(QStringLiteral("%1 is not installed; run scripts/bootstrap").arg(QLatin1String(tool)));
        QProcess process;
        process.start(program, args);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return fail(QStringLiteral("%1 %2 failed: %3")
                            .arg(QLatin1String(tool), args.join(QLatin1Char(' ')).left(200),
                                 QString::fromLocal8Bit(process.readAllStandardError())));
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    }

    // An XML property list around `body` (the dictionary's or array's XML).
    static QByteArray plist(const QByteArray &body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n"
               + body + "\n</plist>\n";
    }

    // A 2048-byte PNG metadata trailer: the text, then `pad` up to the size.
    static QByteArray trailer(const QByteArray &text, char pad)
    {
        QByteArray block = text;
        block.append(QByteArray(2048 - text.size(), pad));
        return block;
    }

private:
    bool fail(const QString &why)
    {
        fError = why;
        return false;
    }

    QString fFolder;
    QString fError;
};
