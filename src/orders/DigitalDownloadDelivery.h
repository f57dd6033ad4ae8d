#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Delivers the pictures of one digital-download order: each found picture
// is copied into the order's work folder, re-encoded as a JPEG (quality 90)
// with its metadata carried across and the order's identity embedded, and
// dropped into the order's drop folder inside the source folder, where the
// upload cycle sends it like any other picture. The drop is written under a
// ".tmp" name and renamed into place, so the scan never takes a half-written
// copy; a picture counts as delivered only once it lies under its own name.
class DigitalDownloadDelivery
{
public:
    // Makes the order's work folder in the temporary folder; nothing
    // (logged) when it cannot be made.
    static std::optional<DigitalDownloadDelivery> create(const QVariantMap &order, const QString &sourceFolder,
                                                         qint64 nowMs);

    QString workFolder() const { return fWorkFolder; }
    // "DD_" + the work folder's name, inside the source folder.
    QString dropFolder() const;
    // One picture; note says what happened (for the log and the report).
    bool deliver(const QString &picture, QString *note);

    // {"uploadInfo": {"f": "fq5-3", "email": ..., "id": ...}}
    static QVariantMap embeddedMetadata(const QVariantMap &order);
    // The per-user folder for work folders and the last order list: made
    // private to its owner; nothing when it cannot be.
    static std::optional<QString> temporaryFolder();
    // A value from the service made safe as a part of a file name: no path
    // separators, no leading dots, nothing but letters, digits and -_.@
    static QString safeNameComponent(const QString &value, const QString &fallback);
    // The name the drop takes: the file's own, or with "-<ms>" before the
    // extension when the drop folder already holds that name.
    static QString dropName(const QString &dropFolder, const QString &fileName, qint64 nowMs);

private:
    DigitalDownloadDelivery(const QVariantMap &order, const QString &sourceFolder, const QString &workFolder);
    std::optional<QString> copyIntoWorkFolder(const QString &picture) const;
    std::optional<QString> reencode(const QString &copy) const;
    bool drop(const QString &prepared, QString *note) const;

    QVariantMap fOrder;
    QString fSourceFolder;
    QString fWorkFolder;
};
