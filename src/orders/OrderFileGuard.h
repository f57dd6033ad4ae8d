#pragma once

#include <QString>
#include <QStringList>

// Whatever path an order names, only a picture or a movie leaves the
// station for it, and only from where the station was told to look: inside
// a search folder, or the very file at the path the order gives (not a link
// there that leads elsewhere). A folder, a device, a pipe, an empty file, a
// path with "..", and any file that is not an image or a movie by its
// content are refused, so that no order can make the station send a file
// such as /etc/passwd.
class OrderFileGuard
{
public:
    OrderFileGuard() = delete;

    // Why the file may not be sent for an order; empty when it may.
    // searchFolders: where the station searched; orderedPath: the absolute
    // path the order itself names (empty when it names none).
    static QString refusal(const QString &path, const QStringList &searchFolders, const QString &orderedPath);
    // The content is an image the toolkit reads, or a QuickTime or MPEG-4
    // movie (.mov, .mp4, .m4v); why says what it is not.
    static bool isImageOrMovie(const QString &path, QString *why);
    // Whether the real path (links resolved) lies inside one of the folders.
    static bool liesInside(const QString &path, const QStringList &folders);
};
