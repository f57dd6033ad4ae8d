/*
 * Reads facts about the machine from small text files under fRoot and from uname. Each file read
 * is capped at 64 KiB and comes back empty when the file is unreadable. The os-release readers
 * parse KEY=value lines, strip matching quotes and backslash escapes, and look keys up by name.
 */
#include "SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/utsname.h>

namespace {
constexpr qint64 kMaxFileBytes = 64 * 1024;
}

SystemInfo::SystemInfo(const QString &root)
    : fRoot(root)
{
}

QString SystemInfo::readSmallFile(const QString &relativePath) const
{
    QFile file(QDir(fRoot).filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(kMaxFileBytes));
}

QString SystemInfo::hardwareModel() const
{
    const QString model = readSmallFile(QStringLiteral("sys/devices/virtual/dmi/id/product_name")).trimmed();
    // An empty or unreadable DMI product name reads as "unknown".
    return model.isEmpty() ? QStringLiteral("unknown") : model;
}

QString SystemInfo::machineArchitecture()
{
    struct utsname names = {};
    if (::uname(&names) != 0)
        return QStringLiteral("unknown");
    return QString::fromLocal8Bit(names.machine);
}

bool SystemInfo::parseOsReleaseLine(const QString &line, QString *key, QString *value)
{
    const QString text = line.trimmed();
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Blank lines, comments and lines with no key before the '=' are skipped.
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || equals <= 0)
        return false;
    *key = text.left(equals);
    QString raw = text.mid(equals + 1);
    // Quotes are stripped only when the same quote opens and closes: VERSION="1 (a \"b\")" gives 1
    // (a "b"), while an unquoted value keeps its backslashes.
    const bool quoted = raw.size() >= 2 && (raw.front() == QLatin1Char('"') || raw.front() == QLatin1Char('\''))
                        && raw.back() == raw.front();
    if (quoted)
        raw = raw.mid(1, raw.size() - 2);
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Inside double quotes a backslash escapes the next character.
        if (quoted && raw.at(i) == QLatin1Char('\\') && i + 1 < raw.size())
            ++i;
        out += raw.at(i);
    }
    *value = out;
    return true;
}

QString SystemInfo::osReleaseValue(const QString &key) const
{
    QString text = readSmallFile(QStringLiteral("etc/os-release"));
    // The usr/lib copy is read only when the etc file is empty or missing.
    if (text.isEmpty())
        text = readSmallFile(QStringLiteral("usr/lib/os-release"));
    QString found;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString name, value;
        // When a key appears twice, its last value wins.
        if (parseOsReleaseLine(line, &name, &value) && name == key)
            found = value;
    }
    return found;
}

QString SystemInfo::systemName() const
{
    return osReleaseValue(QStringLiteral("NAME"));
}

QString SystemInfo::systemVersion() const
{
    const QString version = osReleaseValue(QStringLiteral("VERSION"));
    // VERSION_ID stands in when VERSION is absent or empty.
    return version.isEmpty() ? osReleaseValue(QStringLiteral("VERSION_ID")) : version;
}
