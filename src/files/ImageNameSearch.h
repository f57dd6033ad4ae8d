#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The search for an image file by the beginning of its name, anywhere below
// a folder, ignoring case and diacritics. Where the system's file-name
// database (plocate) exists and covers the folder, it answers at once;
// otherwise the folder is walked, to a bounded depth and for a bounded time,
// so that a search that finds nothing answers none quickly and a slow
// volume cannot hold the caller. The log says which was used.
class ImageNameSearch
{
public:
    struct Options {
        QString locateProgram = QStringLiteral("/usr/bin/plocate");
        QString database = QStringLiteral("/var/lib/plocate/plocate.db");
        QString databaseConfig = QStringLiteral("/etc/updatedb.conf");
        int maxDepth = 12;
        int maxWalkMs = 5000;
        int maxLocateMs = 10000;
    };
    enum class Method { None, Locate, Walk };
    struct Result {
        std::optional<QString> path;
        Method method = Method::None;
        QString note; // how the search went, for the log and the orders command
    };

    // searchItemWithSpotlight:onlyInPath: — the name is the last component
    // of path with "[" and "]" trimmed off both ends; without a folder the
    // alternate hi-res folder ("prefNoxHiResAlternatePath1") is searched.
    static std::optional<QString> searchItemWithSpotlight(const QString &path, const std::optional<QString> &folder);
    static Result search(const QString &path, const std::optional<QString> &folder, const Options &options);

    // The name as the search compares it: case folded, marks removed.
    static QString folded(const QString &name);
    // Whether the file-name database may be asked about the folder: it
    // exists, and its configuration prunes neither the folder's path, nor
    // one of its names, nor its file system.
    static bool databaseCovers(const QString &folder, const Options &options, QString *why);

private:
    static std::optional<QString> locate(const QString &name, const QString &folder, const Options &options,
                                         QString *note);
    static std::optional<QString> walk(const QString &name, const QString &folder, const Options &options,
                                       QString *note);
    static bool isImageName(const QString &fileName);
};
