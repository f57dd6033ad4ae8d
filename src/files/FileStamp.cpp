/*
 * Reads a regular file's stat fields into a stamp. It also turns stamps into a map of decimal
 * strings and back, so they can be stored and compared later.
 */
#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {
qint64 nanoseconds(const struct timespec &t)
{
    // Whole seconds and the nanosecond part become one count: 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1000000000LL + qint64(t.tv_nsec);
}

const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");
const QString kSize = QStringLiteral("size");
const QString kModified = QStringLiteral("modifiedNs");
const QString kChanged = QStringLiteral("changedNs");
} // namespace

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat st;
    // Gives nothing for an empty path, a failed stat, or anything that is not a regular file once
    // links are followed, such as a folder or a device.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = nanoseconds(st.st_mtim);
    stamp.changedNs = nanoseconds(st.st_ctim);
    return stamp;
}

QVariantMap FileStamp::toVariant() const
{
    // Text, so that no number loses bits on its way through a property list or JSON.
    return {{kDevice, QString::number(device)}, {kInode, QString::number(inode)}, {kSize, QString::number(size)},
            {kModified, QString::number(modifiedNs)}, {kChanged, QString::number(changedNs)}};
}

std::optional<FileStamp> FileStamp::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // The change time is not required. A map without it, or with text there that does not parse,
    // still yields a stamp whose changedNs is 0.
    if (!map.contains(kDevice) || !map.contains(kInode) || !map.contains(kSize) || !map.contains(kModified))
        return std::nullopt;
    bool ok[5] = {};
    FileStamp stamp;
    stamp.device = map.value(kDevice).toString().toULongLong(&ok[0]);
    stamp.inode = map.value(kInode).toString().toULongLong(&ok[1]);
    stamp.size = map.value(kSize).toString().toLongLong(&ok[2]);
    stamp.modifiedNs = map.value(kModified).toString().toLongLong(&ok[3]);
    stamp.changedNs = map.value(kChanged).toString().toLongLong(&ok[4]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
        return std::nullopt;
    return stamp;
}

bool FileStamp::sameFileAndContents(const FileStamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}
