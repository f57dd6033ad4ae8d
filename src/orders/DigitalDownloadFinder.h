#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Finds the hi-res pictures of a base ID with the bundle's "findfiles.sh",
// run with (folder, "100", base ID) for each search folder in turn; the
// first folder that yields anything wins. The base ID reaches the script as
// one argument, never through a shell. A path the script prints is taken
// only when it lies inside the folder searched and outside the source
// folder (where earlier deliveries and pictures still to upload lie).
class DigitalDownloadFinder
{
public:
    struct Found {
        QStringList pictures;
        QString folder;   // the search folder they came from
        QString note;     // what happened, for the log and the orders command
    };

    // getSearchPaths: folder 0 for method 1 or 3, folder 1 for method 2 or 3
    // (unless it is folder 0 again); only existing folders count, and
    // folder 0 serves when the method selects nothing usable.
    static QStringList getSearchPaths(qint64 methodTag, const QString &folder0, const QString &folder1);
    static QStringList getSearchPaths();

    // The script's path in the bundle; empty when it cannot be found.
    static QString script();
    static Found find(const QString &script, const QStringList &folders, const QString &baseId,
                      const QString &sourceFolder);

private:
    static QString standardized(const QString &folder);
};
