#pragma once

#include "files/OriginalItemResolver.h"
#include "orders/HiResOrderReply.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where the hi-res file of one order lies, by the order-finding rules: the
// event filter (v4), the bracketed path taken as it is, the resolution of
// the order's location in the search folders, and, for a v4 order without a
// location, the file-name fallback. A file found is checked by
// OrderFileGuard before it may be sent. One finder serves one check.
class HiResOrderFinder
{
public:
    struct Settings {
        bool eventFilter = false;       // "prefSearchOnlyIfEventIdMatches"
        QString currentEvent;           // "userEnteredEventName"
        qint64 methodTag = 0;           // "prefSearchPathMethodTag"
        QString alternateFolder;        // "prefNoxHiResAlternatePath1"
        QString bundleParentFolder;     // the folder holding the application bundle
        static Settings fromPreferences();
    };
    struct Decision {
        std::optional<QString> path; // the file to send
        QString reason;              // why the order is skipped or what was found
        QString location;            // the decoded location, for the log
    };

    explicit HiResOrderFinder(const Settings &settings);

    // The orders of a reply, before the first is found: the folders are then
    // listed once for all of them.
    void expect(const QList<HiResOrder> &orders, bool v4);
    Decision findV4(const HiResOrder &order);
    Decision findOlder(const HiResOrder &order);

    // The order's event against the current one: both trimmed, ignoring
    // case; an empty one never matches.
    static bool eventMatches(const QString &orderEvent, const QString &currentEvent);
    // The relative path the file-name fallback tries: "12_0042 copy.jpg"
    // gives "12/12_0042.jpg", "IMG_0042.JPG" gives "IMG_0042.JPG.jpg".
    static QString fileNameCandidate(const QString &fileName);
    // The search list: the alternate folder when the method searches
    // folders and it is set; else none.
    std::optional<QStringList> searchList() const;
    QStringList fallbackSearchList() const;

private:
    Decision checked(const QString &path, const QStringList &folders, const QString &orderedPath, Decision decision);

    Settings fSettings;
    OriginalItemResolver fResolver;
    OriginalItemResolver fFallbackResolver;
};
