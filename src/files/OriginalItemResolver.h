#pragma once

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Finds a picture an order names by the path it had on the capture machine
// ("localfilelocation"), often months ago on a card no longer mounted:
// first at that path, then by replaying the tail of the path under the
// search folders and the visible folders directly inside the first one.
//
// One resolver serves one order check. It lists the folders it searches once
// and keeps their names, so that a batch of orders costs one listing of each
// folder plus an existence test for the candidates whose first component is
// actually there; the tree is never walked below the folders it searches.
class OriginalItemResolver
{
public:
    // The search method of "prefSearchPathMethodTag": 1 the path as given,
    // 2 the search folders, 3 both, anything else neither.
    struct Method {
        bool asGiven = false;
        bool folderSearch = false;
        static Method fromTag(qint64 tag);
    };

    explicit OriginalItemResolver(Method method);

    // The locations about to be resolved (a check knows all its orders at
    // once): the folders then keep only the names these can ask for. A
    // location not announced makes the next search list every name.
    void expectLocations(const QStringList &locations);

    // doResolveOriginalPath:inArrayOfPaths: — the first folder of the list's
    // folders (its entries, then the visible folders inside its first entry)
    // that answers; an absent or empty list searches no folder.
    std::optional<QString> doResolveOriginalPath(const QString &location, const std::optional<QStringList> &searchList);
    // doResolveOriginalPath:inPath: — one folder, or none.
    std::optional<QString> doResolveOriginalPathInPath(const QString &location, const std::optional<QString> &folder);

    // The location as a path: percent escapes decoded (UTF-8 when they are
    // valid UTF-8, else Mac OS Roman).
    static QString decodedLocation(const QString &location);
    // True when a component of the decoded location is "..": its tails
    // could lead out of the folder they are joined to.
    static bool leavesItsFolders(const QString &decodedLocation);
    // The paths tried in one folder, in order: the location itself, then
    // the folder joined with each tail of it, down to its file name.
    static QStringList candidatesInFolder(const QString &decodedLocation, const QString &folder);
    // The folders a list is searched in, in order (links are not followed:
    // a link must not lead the search out of the folders chosen).
    static QStringList foldersToTry(const QStringList &searchList);

private:
    // What every resolution begins with: a location leading out of its
    // folders is refused, one that exists as given (when the method says so)
    // is the answer; *searchFolders tells whether to search on.
    std::optional<QString> beginResolution(const QString &decoded, bool *searchFolders) const;
    bool indexCovers(const QStringList &components) const;
    void indexFolders(const QStringList &searchList, const QStringList &components);
    std::optional<QString> searchIndexedFolders(const QString &decoded) const;

    Method fMethod;
    // The folders of the last list and, for each name found in them (as
    // file-system bytes), the first folder that holds it and any others.
    QStringList fIndexedList;
    QStringList fFolders;
    QHash<QByteArray, int> fFolderHolding;
    QMultiHash<QByteArray, int> fMoreFoldersHolding;
    QSet<QByteArray> fExpectedNames; // empty: every name is kept
};
