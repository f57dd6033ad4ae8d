/*
 * Builds the upload record of one chosen picture. build copies the scan request without its HTTP
 * error, sets the root, mirror, item and full-path keys from the settings, then the login, client,
 * event, metadata text, fuse action and capture time, and adds keys from two picture readings
 * last. addExifKeys reads only the JPEG metadata. addReaderKeys tries the PNG reader, then JPEG,
 * so a sitting capture time it finds replaces the one set earlier. Empty values go through
 * setIfNotEmpty, which logs a named miss or stays silent when given no name.
 */
#include "UploadItemRecord.h"

#include "config/Preferences.h"
#include "engine/CandidateChecker.h"
#include "engine/SourceFolderListing.h"
#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/PictureNames.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QStringList>

namespace K = UploadItemInfoKeys;

namespace {

void logMissing(const char *what)
{
    Log::inside("UploadItemRecord", "build", QStringLiteral(" no %1 for this item").arg(QLatin1String(what)));
}

// A stored metadata preference wins even when its text is empty, and null text becomes an empty
// non-null string. Only when the preference is absent does the fuse action's customer text apply.
QString edMetaData(const QString &fuseAction)
{
    const PreferenceStore &store = PreferenceStore::standard();
    if (store.hasValue(PrefKey::prefMetaData)) {
        const QString text = store.stringValue(PrefKey::prefMetaData);
        return text.isNull() ? QStringLiteral("") : text;
    }
    return UploadItemRecord::customerText(fuseAction);
}

// Only a map value is returned. A present value of any other type is logged and treated as absent;
// an absent key gives nothing and logs nothing.
std::optional<QVariantMap> dictionaryValue(const QVariantMap &from, QLatin1StringView key)
{
    const QVariant value = from.value(key);
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.isValid())
        Log::line(QStringLiteral("The picture's %1 is not a dictionary: left out").arg(key));
    return std::nullopt;
}

// Any non-string value, numbers included, gives a null string, which setIfNotEmpty then skips.
QString stringValue(const QVariantMap &from, QLatin1StringView key)
{
    const QVariant value = from.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QVariantMap UploadItemRecord::build(const Item &item)
{
    QVariantMap record = item.request;
    record.remove(K::kHttpError);

    const QString sourceFolder = Preferences::getLocalSourceUploadFolder();
    const QString mirrorFolder = Preferences::getLocalMasterMirrorSiteFolder();
    // The settings replace the request's root and mirror only when they are set; otherwise the
    // request's own root stays and feeds the path below.
    if (!sourceFolder.isEmpty())
        record.insert(K::kLocalRootFolder, SourceFolderListing::cleanFolderPath(sourceFolder));
    if (!mirrorFolder.isEmpty())
        record.insert(K::kLocalMirrorFolder, mirrorFolder);
    const QString root = SourceFolderListing::cleanFolderPath(record.value(K::kLocalRootFolder).toString());
    // Plain concatenation: with the item path "/Smith/IMG_0001.jpg", the separator between root
    // and item comes from the item path itself.
    const QString path = root + item.itemPath;
    record.insert(K::kLocalItem, item.itemPath);
    record.insert(K::kEdFileName, path);

    setIfNotEmpty(record, K::kEdUser, item.userName, "login name");
    setIfNotEmpty(record, K::kEdPasswd, item.password, "password");
    setIfNotEmpty(record, K::kEdClientName, item.clientName, "client name");
    // The event name is taken from the request's userEnteredEventName key, not from the Item.
    setIfNotEmpty(record, K::kEdEventName, record.value(K::kUserEnteredEventName).toString(), "event name");

    QString fuseAction = Preferences::getNoxFuseAction();
    if (fuseAction.isEmpty()) {
        logMissing("fuse action (using upload.upload)");
        fuseAction = kDefaultFuseAction;
    }
    record.insert(K::kEdMetaData, edMetaData(fuseAction));
    record.insert(K::kEdNoxFuseAction, fuseAction);
    // addReaderKeys may still overwrite this when the sitting dictionary carries a capturetime.
    if (item.captureDate)
        record.insert(K::kEdCaptureTime, formatCaptureTime(*item.captureDate));
    else
        logMissing("capture time");

    addExifKeys(record, path);
    addReaderKeys(record, path, fuseAction, item.userName);
    return record;
}

void UploadItemRecord::addExifKeys(QVariantMap &record, const QString &path)
{
    // The EXIF UserComment only: a PNG trailer does not feed these keys.
    const auto exif = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path);
    if (!exif)
        return;
    if (const auto telvanix = dictionaryValue(*exif, ArdoMetaDataKeys::kTelvanixInfo))
        record.insert(K::kEdTelvanixInfo, *telvanix);
    // The main key is tried first, then the lower-case key; only the first dictionary found is
    // kept.
    auto uploadInfo = dictionaryValue(*exif, ArdoMetaDataKeys::kUploadInfo);
    if (!uploadInfo)
        uploadInfo = dictionaryValue(*exif, ArdoMetaDataKeys::kUploadInfoLowerCase);
    if (uploadInfo)
        record.insert(K::kUploadInfo, *uploadInfo);
    const QString emails = joinedEmails(exif->value(ArdoMetaDataKeys::kEmailsForUpload));
    if (!emails.isEmpty())
        record.insert(K::kEdEmails, emails);
}

void UploadItemRecord::addReaderKeys(QVariantMap &record, const QString &path, const QString &fuseAction,
                                     const QString &userName)
{
    auto metadata = ArdoMetaDataReader::getArdoMetaDataFromPng(path);
    if (!metadata)
        metadata = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path);
    // With neither reading, an empty dictionary makes every lookup below come back empty, so only
    // the fieldhaven fallback can still supply a sitting.
    const QVariantMap dictionary = metadata.value_or(QVariantMap());

    setIfNotEmpty(record, K::kEdOriginalPath, stringValue(dictionary, ArdoMetaDataKeys::kOriginalPath), nullptr);
    std::optional<QVariantMap> sitting = dictionaryValue(dictionary, ArdoMetaDataKeys::kSittingInfoDictionary);
    // Only a warning: the record is still built without sitting information.
    if (!sitting && fuseAction == QLatin1String("upload.fieldhaven"))
        Log::line(QStringLiteral("WARNING: the fuse action upload.fieldhaven requires sitting information, "
                                 "but [%1] has none").arg(path));
    // For the fieldhaven login, matched in any letter case, a missing sitting becomes a dictionary
    // holding only the sitting id taken from the file name.
    if (!sitting && userName.compare(kFieldhavenLogin, Qt::CaseInsensitive) == 0)
        sitting = QVariantMap{{QString(kSittingId), PictureNames::getBaseIDFromFileName(path)}};
    if (sitting) {
        record.insert(K::kEdSittingInfoDictionary, *sitting);
        const QString captureTime = stringValue(*sitting, kCaptureTime);
        if (!captureTime.isEmpty())
            record.insert(K::kEdCaptureTime, captureTime);
    }
    setIfNotEmpty(record, K::kEdKioskStation, stringValue(dictionary, ArdoMetaDataKeys::kKioskStation), nullptr);
    const QString muxed = CandidateChecker::muxedMovieName(dictionary);
    if (!muxed.isEmpty())
        record.insert(K::kEdMuxedMovieName, path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + muxed);
}

void UploadItemRecord::setIfNotEmpty(QVariantMap &record, QLatin1StringView key, const QString &value,
                                     const char *what)
{
    if (!value.isEmpty()) {
        record.insert(key, value);
        return;
    }
    if (what)
        logMissing(what);
}

QString UploadItemRecord::customerText(const QString &fuseAction)
{
    static const QList<QPair<QString, QString>> kTexts{
        {QStringLiteral("upload.voltara"), QStringLiteral("From Voltara 2010 Event.")},
        {QStringLiteral("upload.surfo"), QStringLiteral("From Surfo Miami 2010 Event.")},
        {QStringLiteral("upload.plentix"), QStringLiteral("From Plentix 2010 Event.")},
        {QStringLiteral("upload.parkexpo"), QStringLiteral("From PARKEXPO 2010.")},
        {QStringLiteral("upload.creamworks"), QStringLiteral("From CreamWorks 2010 Event.")},
        {QStringLiteral("upload.hoops"), QStringLiteral("From Courtside Finals 2011 Event.")},
    };
    // Linear, case-sensitive exact match; an unknown action falls through to the empty string.
    for (const auto &[action, text] : kTexts)
        if (action == fuseAction)
            return text;
    return QStringLiteral("");
}

QString UploadItemRecord::formatCaptureTime(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString UploadItemRecord::joinedEmails(const QVariant &emails)
{
    if (emails.typeId() != QMetaType::QVariantList)
        return QString();
    QStringList texts;
    // mid(0, kMaxEmails) keeps at most the first four entries, and a shorter list is kept whole.
    for (const QVariant &address : emails.toList().mid(0, kMaxEmails))
        texts << address.toString();
    return texts.join(QLatin1Char(','));
}
