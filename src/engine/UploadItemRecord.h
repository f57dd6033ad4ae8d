#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// Builds the UploadItemInfo of the picture the scan has chosen: a copy of the
// scan request (without "httpError") with the item keys set from the
// settings, the current login and two readings of the picture (its EXIF
// UserComment dictionary, and the PNG-trailer-then-JPEG reader result).
// Missing values never stop the record: they are logged and left out.
class UploadItemRecord
{
public:
    struct Item {
        QVariantMap request;    // the scan request, with "userEnteredClientName"
        QString itemPath;       // "/Smith/IMG_0001.jpg"
        QString clientName;     // null when none could be derived
        std::optional<QDateTime> captureDate;
        QString userName;       // the current login of the pass
        QString password;
    };

    static constexpr QLatin1StringView kSittingId{"sittingid"};
    static constexpr QLatin1StringView kCaptureTime{"capturetime"};
    static constexpr QLatin1StringView kFieldhavenLogin{"fieldhaven"};
    static constexpr QLatin1StringView kDefaultFuseAction{"upload.upload"};
    static constexpr int kMaxEmails = 4;

    static QVariantMap build(const Item &item);

    // The customer text of a fuse action (exact match), else an empty string.
    static QString customerText(const QString &fuseAction);
    // "yyyy-MM-dd HH:mm:ss" in local time.
    static QString formatCaptureTime(const QDateTime &date);
    // The first four addresses joined with ","; empty when there are none.
    static QString joinedEmails(const QVariant &emails);

private:
    static void addExifKeys(QVariantMap &record, const QString &path);
    static void addReaderKeys(QVariantMap &record, const QString &path, const QString &fuseAction,
                              const QString &userName);
    static void setIfNotEmpty(QVariantMap &record, QLatin1StringView key, const QString &value,
                              const char *what);
};
