#include "UploadRequestComposer.h"

#include "UploadItemInfoKeys.h"
#include "config/Preferences.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "UploadRequestComposer";
const char kXmlMetadataText[] = "Ardo-VeriDevuzare xml";

// A movie thumbnail ("clip.mov.jpg", "clip.mp4.jpg") whose movie exists.
bool isValidMovieObject(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    if (!name.endsWith(QLatin1String(".mov.jpg")) && !name.endsWith(QLatin1String(".mp4.jpg")))
        return false;
    return QFileInfo::exists(path.left(path.lastIndexOf(QLatin1Char('.'))));
}

QString nonBlankText(const QVariant &value)
{
    const QString text = UploadRequestComposer::textOf(value);
    return text.trimmed().isEmpty() ? QString() : text;
}

struct GroupInfo {
    QString groupCode; // null when none was found
    QString ticketNumber;
};

GroupInfo readGroupInfo(const QVariantMap &uploadInfo)
{
    GroupInfo info;
    info.groupCode = nonBlankText(uploadInfo.value(UploadInfoKeys::kGroupCode));
    if (info.groupCode.isNull())
        info.groupCode = nonBlankText(uploadInfo.value(UploadInfoKeys::kGroupcodeLower));
    info.ticketNumber = UploadRequestComposer::textOf(uploadInfo.value(UploadInfoKeys::kTicketNumber));
    return info;
}

void setUploadAddress(QVariantMap &params)
{
    const QString upload =
        UploadRequestComposer::appendPathComponent(Preferences::getPrefFQ5URL(), QStringLiteral("upload"));
    const QString fileName = params.value(Key::kEdFileName).toString();
    if (isValidMovieObject(fileName)) {
        params[Key::kBaseUrl] = UploadRequestComposer::appendPathComponent(upload, QStringLiteral("video"));
        params[Key::kEdMoviePath] = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
    } else {
        params[Key::kBaseUrl] = upload;
    }
}

// "code": the group code (with the client appended when wanted), widened to
// the normalised list of the group's members when there are any.
QString codeForGroup(const QString &groupCode, const QVariantMap &incoming, const QVariantMap &uploadInfo)
{
    QString code = groupCode;
    const QString client = incoming.value(QStringLiteral("client")).toString().trimmed();
    if (PreferenceStore::standard().boolValue(PrefKey::prefAppendClientCodeToGroupCode) && !client.isEmpty())
        code = groupCode + QLatin1Char(',') + client;
    const QVariantList members = uploadInfo.value(UploadInfoKeys::kGroupCodeMembers).toList();
    if (members.isEmpty())
        return code;
    QStringList pieces;
    for (const QVariant &member : members)
        pieces << member.toString();
    const QString normalised =
        UploadRequestComposer::validCommaDelimitedString(pieces.join(QLatin1Char(',')) + QLatin1Char(',') + code);
    if (normalised.isEmpty()) {
        Log::inside(kClass, "translateKeysForXML",
                    QStringLiteral("groupCodeMembers left no code; keeping [%1]").arg(code));
        return code;
    }
    return normalised;
}

QVariant userdataFor(const GroupInfo &group, const QVariantMap &uploadInfo)
{
    const QVariant imageUserdata = uploadInfo.value(UploadInfoKeys::kUserdata);
    if (group.groupCode.isNull() && group.ticketNumber.isNull())
        return imageUserdata;
    // A list of users cannot take the group's values; it goes as the image
    // has it.
    if (imageUserdata.typeId() == QMetaType::QVariantList)
        return imageUserdata;
    QVariantMap user;
    if (!group.groupCode.isNull())
        user[QStringLiteral("groupcode")] = group.groupCode;
    if (!group.ticketNumber.isNull())
        user[QStringLiteral("ticketnumber")] = group.ticketNumber;
    const QVariantMap imageUser = imageUserdata.toMap().value(QStringLiteral("user")).toMap();
    for (auto it = imageUser.cbegin(); it != imageUser.cend(); ++it)
        user[it.key()] = it.value();
    return QVariantMap{{QStringLiteral("user"), user}};
}
} // namespace

QString UploadRequestComposer::textOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return QString();
    }
}

QString UploadRequestComposer::appendPathComponent(const QString &base, const QString &component)
{
    QString out = base;
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out + QLatin1Char('/') + component;
}

QString UploadRequestComposer::validCommaDelimitedString(const QString &text)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            current += c;
        } else if (!current.isEmpty()) {
            pieces << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        pieces << current;
    pieces.removeDuplicates();
    std::sort(pieces.begin(), pieces.end());
    return pieces.join(QLatin1Char(','));
}

QVariantMap UploadRequestComposer::translateKeysForXML(QVariantMap params)
{
    Log::inside(kClass, "translateKeysForXML");
    params[Key::kDoXmlMethod] = true;
    setUploadAddress(params);

    const QVariantMap incoming = params.value(Key::kKeys).toMap();
    QVariantMap fields = incoming;
    fields[QStringLiteral("keypw")] = Bundle::mainBundle().deploymentString(QStringLiteral("AccessValue"));
    fields[QStringLiteral("metadata")] = QString::fromLatin1(kXmlMetadataText);

    const QVariantMap uploadInfo = params.value(Key::kUploadInfo).toMap();
    const GroupInfo group = readGroupInfo(uploadInfo);
    if (!group.groupCode.isNull()) {
        fields[QStringLiteral("groupcode")] = group.groupCode;
        fields[QStringLiteral("code")] = codeForGroup(group.groupCode, incoming, uploadInfo);
    } else if (incoming.contains(QStringLiteral("client"))) {
        fields[QStringLiteral("code")] = incoming.value(QStringLiteral("client"));
    }
    if (!group.ticketNumber.isNull())
        fields[QStringLiteral("ticketnumber")] = group.ticketNumber;

    if (incoming.contains(QStringLiteral("password")))
        fields[QStringLiteral("locationid")] = incoming.value(QStringLiteral("password"));
    if (fields.contains(QStringLiteral("emails")))
        fields[QStringLiteral("email")] = fields.value(QStringLiteral("emails"));

    const QVariant userdata = userdataFor(group, uploadInfo);
    if (userdata.isValid())
        fields[QStringLiteral("userdata")] = userdata;

    for (const char *dropped : {"event", "fuseaction", "ids", "password", "username", "client"})
        fields.remove(QLatin1String(dropped));
    params[Key::kKeys] = fields;
    return params;
}
