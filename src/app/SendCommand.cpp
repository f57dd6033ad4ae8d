/*
 * Uploads one picture outside the cycle. parse reads the arguments, and uploadItemInfoForPicture
 * roots the picture and builds its record from the same inputs a pass uses. run posts that record
 * as the upload-start notification, then blocks in a local event loop until this controller posts
 * success or failure. printResult shows the request and a chosen set of result keys. Usage and
 * record errors exit 2 before any request is made; the upload's outcome gives 0 or 1.
 */
#include "SendCommand.h"

#include "config/LoginSets.h"
#include "config/Preferences.h"
#include "engine/ClientNameRule.h"
#include "engine/UploadItemRecord.h"
#include "metadata/ItemDate.h"
#include "net/ArdoError.h"
#include "net/HttpController.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadNotificationNames.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Key = UploadItemInfoKeys;
namespace Names = UploadNotificationNames;

namespace {
// An empty error means the arguments were usable.
struct Arguments {
    QString file;
    QString root;
    QString error;
};

Arguments parse(const QStringList &args)
{
    Arguments parsed;
    // The first argument not starting with '-' is the picture; --root takes the next argument, and
    // a later --root replaces an earlier one. "a.jpg --root /in" gives file a.jpg and root /in;
    // "a.jpg b.jpg" fails on b.jpg, and a trailing --root fails.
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

QJsonValue printable(const QVariant &value)
{
    return QJsonValue::fromVariant(value);
}
} // namespace

QString SendCommand::rootFolderFor(const QString &absolutePath, const QString &root, QString *error)
{
    const QString sourceFolder = Preferences::getLocalSourceUploadFolder();
    const QString given = root.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // A configured source folder wins, and a --root that differs from it after cleaning is an
    // error ("/in/" against "/in" does not differ). Without a source folder, the given root is
    // used, else the picture's own folder.
    if (!sourceFolder.isEmpty()) {
        const QString source = QDir::cleanPath(QFileInfo(sourceFolder).absoluteFilePath());
        if (!given.isEmpty() && given != source) {
            *error = QStringLiteral("uploads are rooted at the source folder [%1], not [%2]; leave out --root").arg(source, given);
            return QString();
        }
        return source;
    }
    return given.isEmpty() ? QFileInfo(absolutePath).absolutePath() : given;
}

std::optional<QVariantMap> SendCommand::uploadItemInfoForPicture(const QString &path, const QString &root, QString *error)
{
    const QFileInfo picture(path);
    if (!picture.isFile()) {
        *error = QStringLiteral("[%1] is not a file").arg(path);
        return std::nullopt;
    }
    const QString absolute = QDir::cleanPath(picture.absoluteFilePath());
    const QString rootFolder = rootFolderFor(absolute, root, error);
    if (rootFolder.isEmpty())
        return std::nullopt;
    // The separator keeps /in2/a.jpg from passing as inside /in.
    if (!absolute.startsWith(rootFolder + QLatin1Char('/'))) {
        *error = QStringLiteral("[%1] is not inside the folder [%2]").arg(absolute, rootFolder);
        return std::nullopt;
    }
    // The item path keeps its leading slash: /in/ev/a.jpg under /in gives "/ev/a.jpg".
    const QString itemPath = absolute.mid(rootFolder.size());

    // What a pass of the cycle has at hand: the scan request, the client
    // name, the item date and the current login (the built-in test account
    // standing in for a missing one).
    PreferenceStore &store = PreferenceStore::standard();
    QVariantMap request{{Key::kLocalRootFolder, rootFolder},
                        {Key::kUserEnteredEventName, store.stringValue(PrefKey::userEnteredEventName).trimmed()}};
    const QString mirror = Preferences::getLocalMasterMirrorSiteFolder();
    // The mirror folder and the client name enter the request only when non-empty.
    if (!mirror.isEmpty())
        request[Key::kLocalMirrorFolder] = mirror;
    ClientNameRule clientNames;
    const QString client = clientNames.clientNameForItem(itemPath, Preferences::getNoxFuseAction(),
                                                         Preferences::getPrefFormBaseIdFromFileName());
    if (!client.isEmpty())
        request[Key::kUserEnteredClientName] = client;
    const Bundle &bundle = Bundle::mainBundle();
    // The deployment's test account name and password are passed as the fallback login.
    const LoginSets::CurrentLogin login = LoginSets::getCurrentLoginInfo(
        store, {bundle.deploymentString(QStringLiteral("TestAccountName")), bundle.deploymentString(QStringLiteral("TestAccountPassword"))});
    return UploadItemRecord::build({request, itemPath, client, ItemDate::GetAndUpdateFileCreationDate(absolute, true, false),
                                    login.userName, login.password});
}

void SendCommand::printResult(const QVariantMap &result, bool success, QTextStream &out)
{
    const bool post = result.value(Key::kDoPostFormMethod).toBool();
    out << "Request: " << (post ? "POST " : "GET ") << result.value(Key::kBaseUrl).toString() << '\n';
    if (result.contains(Key::kEdMoviePath))
        out << "Movie: " << result.value(Key::kEdMoviePath).toString() << '\n';
    QJsonObject keys;
    // Only the listed keys that the result holds are printed; an error is expanded into its
    // domain, code and description.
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
    // Flushed so the line shows before the run blocks in the upload.
    out.flush();

    HttpController controller;
    QEventLoop loop;
    QVariantMap result;
    bool success = false;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Each observer ignores notes from other senders, keeps the note's userInfo and outcome, and
    // ends the loop. It captures locals by reference, which stay alive because the observers are
    // removed before run returns.
    auto finish = [&](bool succeeded) {
        return [&, succeeded](const Notification &note) {
            if (note.sender != &controller)
                return;
            result = note.userInfo;
            success = succeeded;
            loop.quit();
        };
    };
    // Only the address matters: it tags both observers so that one removeObserver call drops them.
    const int owner = 0;
    // Both observers are in place before the start is posted, so no finish can arrive before they
    // are listening.
    center.addObserver(&owner, Names::kUploadSuccess, finish(true));
    center.addObserver(&owner, Names::kUploadFail, finish(false));
    center.post(Names::kUploadStart, *item);
    // Returns once an observer has quit the loop.
    loop.exec();
    center.removeObserver(&owner);
    printResult(result, success, out);
    // 0 for a success, 1 for a failed upload.
    return success ? 0 : 1;
}
