#pragma once

#include <QString>

// Publishes how many pictures still wait in the source folder, for the
// status badge: "ArdoUploaderStatusInfoNotification" with "countremaining",
// posted 0.1 seconds later on the main thread so that the scan thread never
// waits for the badge.
class RemainingCountBroadcaster
{
public:
    // Counts the sorted deep listing of the folder (0 when it cannot be read).
    static void broadcastRemaingToBeUploadedInfo(const QString &folder);
    // Publishes a count the caller has already taken.
    static void broadcastCount(qsizetype count);
};
