#include "SendCommand.h"

#include "config/Preferences.h"
#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/CaptureDate.h"
#include "metadata/PictureNames.h"
#include "net/ArdoError.h"
#include "net/HttpController.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadNotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Key = UploadItemInfoKeys;
namespace Names = UploadNotificationNames;

namespace {
constexpr int kMaxEmails = 4;

struct Arguments {
    QString file;
    QString root;
    QString error;
};

Arguments parse(const QStringList &args)
{
    Arguments parsed;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--root")) {
            if (++i >= args.size()) {
                parsed.error = QStringLiteral("--root needs a folder");
                return parsed;
            }
            parsed.root = args.at(i);
        } else if (parsed.file.isEmpty() && !args.at(i).startsWith(QLatin1Char('-'))) {
            parsed.file = args.at(i);
        } else {
            parsed.error = QStringLiteral("unexpected argument '%1'").arg(args.at(i));
            return parsed;
        }
    }
    if (parsed.file.isEmpty())
        parsed.error = QStringLiteral("which picture? give its path");
    return parsed;
}

QString emailsText(const QVariant &value)
{
    QStringList emails;
    for (const QVariant &email : value.toList().mid(0, kMaxEmails))
        emails << email.toString();
    return emails.join(QLatin1Char(','));
}

QString captureTimeText(const QString &path)
{
    std::optional<QDateTime> date = CaptureDate::GetInternalPictureCaptureDate(path);
    if (!date)
        date = QFileInfo(path).lastModified();
    return date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonValue printable(const QVariant &value)
{
    return QJsonValue::fromVariant(value);
}
} // namespace

QString SendCommand::clientNameForItem(const QString &itemPath)
{
    const QString fileName = QFileInfo(itemPath).fileName();
    if (Preferences::getPrefFormBaseIdFromFileName())
        return PictureNames::getBaseIDFromFileName(fileName);
    const bool parentFolderMode =
        Preferences::getNoxFuseAction().compare(QLatin1String("upload.upload"), Qt::CaseInsensitive) == 0;
    if (!parentFolderMode)
        return PictureNames::deletingPathExtension(fileName);
    const QStringList parts = itemPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
}

void SendCommand::addMetadataKeys(QVariantMap &item, const QString &path)
{
    // The EXIF dictionary feeds e-mails, the custom-customer block and the
    // upload dictionary; the reader result (PNG trailer first) the rest.
    if (const auto exif = ArdoMetaDataReader::getArdoMetaDataFromJpeg(path)) {
        const QString emails = emailsText(exif->value(ArdoMetaDataKeys::kEmailsForUpload));
        if (!emails.isEmpty())
            item[Key::kEdEmails] = emails;
        if (exif->contains(ArdoMetaDataKeys::kTelvanixInfo))
            item[Key::kEdTelvanixInfo] = exif->value(ArdoMetaDataKeys::kTelvanixInfo);
        if (exif->contains(ArdoMetaDataKeys::kUploadInfo))
            item[Key::kUploadInfo] = exif->value(ArdoMetaDataKeys::kUploadInfo);
        else if (exif->contains(ArdoMetaDataKeys::kUploadInfoLowerCase))
            item[Key::kUploadInfo] = exif->value(ArdoMetaDataKeys::kUploadInfoLowerCase);
    }
    const ArdoMetaDataReader::Reading reading = ArdoMetaDataReader::read(path);
    if (!reading.dictionary)
        return;
    const QVariantMap &metadata = *reading.dictionary;
    if (metadata.contains(ArdoMetaDataKeys::kOriginalPath))
        item[Key::kEdOriginalPath] = metadata.value(ArdoMetaDataKeys::kOriginalPath);
    if (metadata.value(ArdoMetaDataKeys::kSittingInfoDictionary).typeId() == QMetaType::QVariantMap) {
        const QVariantMap sitting = metadata.value(ArdoMetaDataKeys::kSittingInfoDictionary).toMap();
        item[Key::kEdSittingInfoDictionary] = sitting;
        if (sitting.contains(QStringLiteral("capturetime")))
            item[Key::kEdCaptureTime] = sitting.value(QStringLiteral("capturetime"));
    }
    if (metadata.contains(ArdoMetaDataKeys::kKioskStation))
        item[Key::kEdKioskStation] = metadata.value(ArdoMetaDataKeys::kKioskStation);
    const QString muxed = metadata.value(ArdoMetaDataKeys::kMuxedMovieName).toString();
    if (!muxed.isEmpty())
        item[Key::kEdMuxedMovieName] = QFileInfo(path).dir().filePath(muxed);
}

std::optional<QVariantMap> SendCommand::uploadItemInfoForPicture(const QString &path, const QString &root, QString *error)
{
    const QFileInfo picture(path);
    if (!picture.isFile()) {
        *error = QStringLiteral("[%1] is not a file").arg(path);
        return std::nullopt;
    }
    const QString rootFolder = QDir::cleanPath(QFileInfo(root.isEmpty() ? picture.absolutePath() : root).absoluteFilePath());
    const QString absolute = picture.absoluteFilePath();
    if (!absolute.startsWith(rootFolder + QLatin1Char('/'))) {
        *error = QStringLiteral("[%1] is not inside the folder [%2]").arg(absolute, rootFolder);
        return std::nullopt;
    }
    const QString itemPath = absolute.mid(rootFolder.size());
    const QString fuseAction = Preferences::getNoxFuseAction();
    const QString eventName = PreferenceStore::standard().stringValue(PrefKey::userEnteredEventName).trimmed();
    const QString client = clientNameForItem(itemPath);

    QVariantMap item{
        {Key::kLocalRootFolder, rootFolder},
        {Key::kLocalItem, itemPath},
        {Key::kEdFileName, absolute},
        {Key::kUserEnteredEventName, eventName},
        {Key::kEdEventName, eventName},
        {Key::kEdMetaData, Preferences::getPrefMetaData()},
        {Key::kEdCaptureTime, captureTimeText(absolute)},
        {Key::kEdNoxFuseAction, fuseAction.isEmpty() ? QStringLiteral("upload.upload") : fuseAction},
    };
    const QString mirror = Preferences::getLocalMasterMirrorSiteFolder();
    if (!mirror.isEmpty())
        item[Key::kLocalMirrorFolder] = mirror;
    if (!Preferences::getCurUserLoginName().isEmpty())
        item[Key::kEdUser] = Preferences::getCurUserLoginName();
    if (!Preferences::getCurUserLoginPassword().isEmpty())
        item[Key::kEdPasswd] = Preferences::getCurUserLoginPassword();
    if (!client.isEmpty()) {
        item[Key::kUserEnteredClientName] = client;
        item[Key::kEdClientName] = client;
    }
    addMetadataKeys(item, absolute);
    return item;
}

void SendCommand::printResult(const QVariantMap &result, bool success, QTextStream &out)
{
    const bool post = result.value(Key::kDoPostFormMethod).toBool();
    out << "Request: " << (post ? "POST " : "GET ") << result.value(Key::kBaseUrl).toString() << '\n';
    if (result.contains(Key::kEdMoviePath))
        out << "Movie: " << result.value(Key::kEdMoviePath).toString() << '\n';
    QJsonObject keys;
    for (QLatin1String key : {Key::kHttpStatusCode, Key::kHttpOurCustomStatus, Key::kHttpOurCustomMessage,
                              Key::kHttpOurCustomError, Key::kHttpAllHeaderFields, Key::kWhichUploader})
        if (result.contains(key))
            keys.insert(key, printable(result.value(key)));
    if (result.contains(Key::kHttpError)) {
        const ArdoError error = ArdoError::fromVariant(result.value(Key::kHttpError));
        keys.insert(Key::kHttpError, QJsonObject{{QStringLiteral("domain"), error.domain()},
                                                 {QStringLiteral("code"), error.code()},
                                                 {QStringLiteral("localizedDescription"), error.localizedDescription()}});
    }
    out << "Result keys: " << QJsonDocument(keys).toJson(QJsonDocument::Indented);
    out << (success ? "Upload succeeded.\n" : "Upload FAILED.\n");
}

int SendCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const Arguments parsed = parse(args);
    if (!parsed.error.isEmpty()) {
        err << "ardo-veridevuzare send: " << parsed.error << "\nUsage: ardo-veridevuzare " << kSynopsis << '\n';
        return 2;
    }
    QString error;
    const std::optional<QVariantMap> item = uploadItemInfoForPicture(parsed.file, parsed.root, &error);
    if (!item) {
        err << "ardo-veridevuzare send: " << error << '\n';
        return 2;
    }
    out << "Uploading " << item->value(Key::kEdFileName).toString() << " (item " << item->value(Key::kLocalItem).toString()
        << ") ...\n";
    out.flush();

    HttpController controller;
    QEventLoop loop;
    QVariantMap result;
    bool success = false;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    auto finish = [&](bool succeeded) {
        return [&, succeeded](const Notification &note) {
            if (note.sender != &controller)
                return;
            result = note.userInfo;
            success = succeeded;
            loop.quit();
        };
    };
    const int owner = 0;
    center.addObserver(&owner, Names::kUploadSuccess, finish(true));
    center.addObserver(&owner, Names::kUploadFail, finish(false));
    center.post(Names::kUploadStart, *item);
    loop.exec();
    center.removeObserver(&owner);
    printResult(result, success, out);
    return success ? 0 : 1;
}
