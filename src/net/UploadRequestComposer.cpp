/*
 * Turns one queued image item into the parameters an upload request is built from, choosing the
 * service variant and the form fields it expects. doRunVeriDevuzareWithInfo is the entry point.
 * Items with edTelvanixInfo take the custom-customer path, which is either an e-mail collection or
 * the FQ5 custom upload. Other items are routed by the site selector in their upload dictionary to
 * the transit, FQ5 or Nox builders. Each addKeys method fills keys, baseUrl and uploadVariant on
 * its own copy of the item. It returns that copy, or no parameters and a failure reason.
 */
#include "UploadRequestComposer.h"

#include "UploadItemInfoKeys.h"
#include "config/LoginSets.h"
#include "config/Preferences.h"
#include "metadata/CompanionMovie.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace Key = UploadItemInfoKeys;

namespace {
const char kClass[] = "UploadRequestComposer";
const char kXmlMetadataText[] = "Ardo-VeriDevuzare xml";

QString nonBlankText(const QVariant &value)
{
    // textOf gives null for anything other than text or a number, and text made only of spaces
    // also becomes null here. Callers can therefore use isNull to mean "none found".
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
    // The camel-case key wins. The lower-case key is read only when the first is missing or blank.
    if (info.groupCode.isNull())
        info.groupCode = nonBlankText(uploadInfo.value(UploadInfoKeys::kGroupcodeLower));
    // Unlike the group code, the ticket number is not checked for blanks, so text made only of
    // spaces is kept and sent.
    info.ticketNumber = UploadRequestComposer::textOf(uploadInfo.value(UploadInfoKeys::kTicketNumber));
    return info;
}

void setUploadAddress(QVariantMap &params)
{
    const QString upload =
        UploadRequestComposer::appendPathComponent(Preferences::getPrefFQ5URL(), QStringLiteral("upload"));
    const QString fileName = params.value(Key::kEdFileName).toString();
    // A movie object uploads to "<base>/upload/video" with its thumbnail movie as the second file.
    // Anything else goes to "<base>/upload".
    if (CompanionMovie::isValidMovieObject(fileName)) {
        params[Key::kBaseUrl] = UploadRequestComposer::appendPathComponent(upload, QStringLiteral("video"));
        params[Key::kEdMoviePath] = CompanionMovie::thumbnailMoviePath(fileName);
        params[Key::kUploadVariant] = QStringLiteral("fq5-video");
    } else {
        params[Key::kBaseUrl] = upload;
        params[Key::kUploadVariant] = QStringLiteral("fq5-xml");
    }
}

// "code": the group code (with the client appended when wanted), widened to
// the normalised list of the group's members when there are any.
QString codeForGroup(const QString &groupCode, const QVariantMap &incoming, const QVariantMap &uploadInfo)
{
    QString code = groupCode;
    const QString client = incoming.value(QStringLiteral("client")).toString().trimmed();
    // With the preference on and client "C1", group "G7" becomes "G7,C1".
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
    // This result is empty only when neither the members nor the code hold a letter or digit. The
    // code is then kept as it was built.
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
    // With neither group value there is nothing to merge, so the image's userdata goes as it is.
    // If that value is invalid, the caller leaves the field out.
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
    // The image's own user entries are copied last, so they override the group's groupcode and
    // ticketnumber when both are present.
    for (auto it = imageUser.cbegin(); it != imageUser.cend(); ++it)
        user[it.key()] = it.value();
    return QVariantMap{{QStringLiteral("user"), user}};
}
} // namespace

QString UploadRequestComposer::textOf(const QVariant &value)
{
    // Numbers become text, such as "42" or "3.5". Booleans, lists, maps and invalid values give a
    // null string.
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
    // All trailing slashes are removed, so "a//" plus "b" gives "a/b". An empty base gives "/b".
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out + QLatin1Char('/') + component;
}

// Splits on any character that is not a letter or digit, so "b, a;;a  c" gives the pieces b, a, a,
// c. It then drops duplicates and sorts them, giving "a,b,c". Empty or separator-only text gives
// an empty string.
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
    // Setting this flag is what makes buildURLRequestPostForm choose the XML body for the item.
    params[Key::kDoXmlMethod] = true;
    // The address, and the movie path for a movie, are set from the file name before the fields
    // are built.
    setUploadAddress(params);

    const QVariantMap incoming = params.value(Key::kKeys).toMap();
    QVariantMap fields = incoming;
    // keypw is read from the deployment settings for every XML upload and overwrites any incoming
    // value.
    fields[QStringLiteral("keypw")] = Bundle::mainBundle().deploymentString(QStringLiteral("AccessValue"));
    fields[QStringLiteral("metadata")] = QString::fromLatin1(kXmlMetadataText);

    const QVariantMap uploadInfo = params.value(Key::kUploadInfo).toMap();
    const GroupInfo group = readGroupInfo(uploadInfo);
    // A group code replaces any code based on the client. Without a group code, the incoming
    // client becomes the code unchanged.
    if (!group.groupCode.isNull()) {
        fields[QStringLiteral("groupcode")] = group.groupCode;
        fields[QStringLiteral("code")] = codeForGroup(group.groupCode, incoming, uploadInfo);
    } else if (incoming.contains(QStringLiteral("client"))) {
        fields[QStringLiteral("code")] = incoming.value(QStringLiteral("client"));
    }
    if (!group.ticketNumber.isNull())
        fields[QStringLiteral("ticketnumber")] = group.ticketNumber;

    // The incoming password is sent as locationid. The password key itself is removed below.
    if (incoming.contains(QStringLiteral("password")))
        fields[QStringLiteral("locationid")] = incoming.value(QStringLiteral("password"));
    // Both emails and email are sent, because emails is not in the removal list.
    if (fields.contains(QStringLiteral("emails")))
        fields[QStringLiteral("email")] = fields.value(QStringLiteral("emails"));

    // The field is added only when valid, so an item with no group values and no userdata sends no
    // userdata field.
    const QVariant userdata = userdataFor(group, uploadInfo);
    if (userdata.isValid())
        fields[QStringLiteral("userdata")] = userdata;

    // These keys are removed last. By then, the lines above have already read client and password
    // from the untouched incoming copy.
    for (const char *dropped : {"event", "fuseaction", "ids", "password", "username", "client"})
        fields.remove(QLatin1String(dropped));
    params[Key::kKeys] = fields;
    return params;
}

// ---------------------------------------------------------------------------
// Variant choice and field sets

namespace {
// The version given to an upload dictionary that is created for an item that had none.
const QString kUploadInfoDefaultVersion = QStringLiteral("1.0.2");

// Copies value into fields under name when the item has it.
void putIfPresent(QVariantMap &fields, const QString &name, const QVariant &value)
{
    // An absent key yields an invalid QVariant and is skipped. A present but empty value is still
    // copied.
    if (value.isValid())
        fields[name] = value;
}

// A single string becomes a one-element list, and a list gives its elements as text. Anything else
// gives an empty list.
QStringList textList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    QStringList out;
    for (const QVariant &element : value.toList())
        out << element.toString();
    return out;
}

void warnAboutUnsentKeys(const char *operation, const QVariantMap &params)
{
    // These keys only produce a warning, and the item is still sent without them.
    for (QLatin1String key : {Key::kEdSittingInfoDictionary, Key::kEdKioskStation, Key::kEdMuxedMovieName, Key::kEdTelvanixInfo})
        if (params.contains(key))
            Log::inside(kClass, operation, QStringLiteral("WARNING: [%1] is not sent to this service").arg(key));
}

// The item as the Nox and sister-site uploads send it: login of the set,
// original path and e-mail of the picture's upload dictionary.
void rewriteItemForLogin(QVariantMap &params, const QVariantMap &uploadInfo, const QString &fuseAction,
                         const LoginSets::Credentials &login)
{
    // The login set's values overwrite whatever the item carried, even when they are empty.
    params[Key::kEdNoxFuseAction] = fuseAction;
    params[Key::kEdUser] = login.account;
    params[Key::kEdPasswd] = login.password;
    params[Key::kEdEventName] = login.eventName;
    if (uploadInfo.contains(UploadInfoKeys::kOriginalPath))
        params[Key::kEdOriginalPath] = uploadInfo.value(UploadInfoKeys::kOriginalPath);
    if (uploadInfo.contains(UploadInfoKeys::kEmail))
        params[Key::kEdEmails] = uploadInfo.value(UploadInfoKeys::kEmail);
}

QVariantMap noxFields(const QVariantMap &params)
{
    QVariantMap fields;
    // Each field is sent only when the item has the matching key.
    putIfPresent(fields, QStringLiteral("fuseaction"), params.value(Key::kEdNoxFuseAction));
    putIfPresent(fields, QStringLiteral("username"), params.value(Key::kEdUser));
    putIfPresent(fields, QStringLiteral("password"), params.value(Key::kEdPasswd));
    putIfPresent(fields, QStringLiteral("event"), params.value(Key::kEdEventName));
    putIfPresent(fields, QStringLiteral("client"), params.value(Key::kEdClientName));
    putIfPresent(fields, QStringLiteral("localfilelocation"), params.value(Key::kEdOriginalPath));
    putIfPresent(fields, QStringLiteral("metadata"), params.value(Key::kEdMetaData));
    putIfPresent(fields, QStringLiteral("capturetime"), params.value(Key::kEdCaptureTime));
    putIfPresent(fields, QStringLiteral("emails"), params.value(Key::kEdEmails));
    return fields;
}

UploadRequestComposer::Built failed(const char *operation, const QString &reason)
{
    // The reason is logged here, so every failing addKeys path reports it under its own operation
    // name.
    Log::inside(kClass, operation, reason);
    return {std::nullopt, reason};
}

// Every variant except the e-mail collection posts a form with the picture.
UploadRequestComposer::Composition asFormPost(const UploadRequestComposer::Built &built, const QVariantMap &item)
{
    // Both flags are set only when parameters exist. A failure passes its reason through
    // unchanged.
    UploadRequestComposer::Composition composition{built.params, item, built.failure};
    if (composition.params) {
        (*composition.params)[Key::kDoNotUploadImage] = false;
        (*composition.params)[Key::kDoPostFormMethod] = true;
    }
    return composition;
}

UploadRequestComposer::Composition refuse(const QVariantMap &item, const QString &reason)
{
    // Every refusal is logged under the entry point, whichever helper found the problem.
    Log::inside(kClass, "doRunVeriDevuzareWithInfo", reason);
    return {std::nullopt, item, reason};
}

// The custom-customer block with the settings' fuse action and the item's
// client standing in for what it lacks.
QVariantMap completedTelvanixInfo(const QVariantMap &item)
{
    // Values already in the block take precedence, and the settings and the item fill only missing
    // keys. An empty fuse-action setting adds nothing.
    QVariantMap info = item.value(Key::kEdTelvanixInfo).toMap();
    const QString fuseAction = Preferences::getNoxFuseAction();
    if (!info.contains(TelvanixInfoKeys::kPrefCustomFuseAction) && !fuseAction.isEmpty())
        info[TelvanixInfoKeys::kPrefCustomFuseAction] = fuseAction;
    if (!info.contains(TelvanixInfoKeys::kPrefCustomerIdKey) && item.contains(Key::kEdClientName))
        info[TelvanixInfoKeys::kPrefCustomerIdKey] = item.value(Key::kEdClientName);
    return info;
}

UploadRequestComposer::Composition composeCustomCustomer(const QVariantMap &item)
{
    const QVariantMap info = item.value(Key::kEdTelvanixInfo).toMap();
    if (!info.contains(TelvanixInfoKeys::kPrefCustomFuseAction))
        return refuse(item, QStringLiteral("Image Contains edTelvanixInfo, but NO Custom fuseAction..."));
    const QString fuseAction = info.value(TelvanixInfoKeys::kPrefCustomFuseAction).toString();
    // Any fuse action other than "upload.fq5", in any case, is treated as the e-mail collection.
    if (fuseAction.compare(QLatin1String("upload.fq5"), Qt::CaseInsensitive) != 0) {
        const UploadRequestComposer::Built built = UploadRequestComposer::doRunCustomAppsWithInfo(item);
        // This result skips asFormPost, so doNotUploadImage stays true as doRunCustomAppsWithInfo
        // set it, and doPostFormMethod is not set.
        return {built.params, item, built.failure};
    }
    UploadRequestComposer::Built built = UploadRequestComposer::addKeysForFQ5Site(item);
    if (!built.params)
        return refuse(item, QStringLiteral("Image Contains edTelvanixInfo, addKeysForFQ5Site failed..."));
    return asFormPost(built, item);
}

UploadRequestComposer::Composition composeFromUploadInfo(QVariantMap item)
{
    if (!item.contains(Key::kUploadInfo)) {
        // Every item without an upload dictionary goes to the sister site.
        item[Key::kUploadInfo] = QVariantMap{{UploadInfoKeys::kSiteSelector, QStringLiteral("fq5")},
                                             {UploadInfoKeys::kVersion, kUploadInfoDefaultVersion}};
    }
    const QVariantMap uploadInfo = item.value(Key::kUploadInfo).toMap();
    // An item's own dictionary without a site selector is refused. A dictionary created above
    // always has "fq5".
    if (!uploadInfo.contains(UploadInfoKeys::kSiteSelector))
        return refuse(item, QStringLiteral("Image Contains Upload.Transit Info, but NO fuseAction defined..."));
    // Matching ignores case, and the three fq5 spellings share one builder.
    const QString site = uploadInfo.value(UploadInfoKeys::kSiteSelector).toString().toLower();
    UploadRequestComposer::Built built;
    if (site == QLatin1String("storely"))
        built = UploadRequestComposer::addKeysForTransitSite(item);
    else if (site == QLatin1String("fq5") || site == QLatin1String("fq5-2") || site == QLatin1String("fq5-3"))
        built = UploadRequestComposer::addKeysForNormalFQ5Site(item);
    else if (site == QLatin1String("nox"))
        built = UploadRequestComposer::addKeysForNormalNOX4Site(item);
    else
        return refuse(item, QStringLiteral("Unrecognised fuseAction [%1] in the image's upload info; nothing was sent...")
                                .arg(uploadInfo.value(UploadInfoKeys::kSiteSelector).toString()));
    // A failed builder's reason passes through asFormPost with no parameters.
    return asFormPost(built, item);
}
} // namespace

QString UploadRequestComposer::mainServiceUrl()
{
    const QString configured = Preferences::getPrefNoxURL();
    // A preference made only of spaces counts as unset, so the deployment value is used. A set
    // value is returned trimmed.
    if (!configured.trimmed().isEmpty())
        return configured.trimmed();
    return Bundle::mainBundle().deploymentString(QStringLiteral("MainServiceURL"));
}

QString UploadRequestComposer::fq5ServiceUrl()
{
    return Bundle::mainBundle().deploymentString(QStringLiteral("FQ5ServiceURL"));
}

QString UploadRequestComposer::transitServiceUrl()
{
    return Bundle::mainBundle().deploymentString(QStringLiteral("TransitServiceURL"));
}

UploadRequestComposer::Composition UploadRequestComposer::doRunVeriDevuzareWithInfo(const QVariantMap &original)
{
    Log::inside(kClass, "doRunVeriDevuzareWithInfo", original.value(Key::kEdFileName).toString());
    QVariantMap item = original;
    // The custom block is completed before routing, so composeCustomCustomer sees the settings'
    // fuse action when the item had none.
    if (!item.contains(Key::kEdTelvanixInfo))
        return composeFromUploadInfo(item);
    item[Key::kEdTelvanixInfo] = completedTelvanixInfo(item);
    return composeCustomCustomer(item);
}

UploadRequestComposer::Built UploadRequestComposer::doRunCustomAppsWithInfo(const QVariantMap &params)
{
    Built built = addKeysForCustoraEmailUpload(params);
    // The picture is left out of the body, and only the fields are sent.
    if (built.params)
        (*built.params)[Key::kDoNotUploadImage] = true;
    return built;
}

UploadRequestComposer::Built UploadRequestComposer::addKeysForFQ5Site(QVariantMap params)
{
    warnAboutUnsentKeys("addKeysForFQ5Site", params);
    const QVariantMap info = params.value(Key::kEdTelvanixInfo).toMap();
    // The customer id comes from the block itself or, through completedTelvanixInfo, from the
    // item's client name.
    if (!info.contains(TelvanixInfoKeys::kPrefCustomerIdKey))
        return failed("addKeysForFQ5Site", QStringLiteral("CustomerID REQUIRED for the FQ5 custom upload..."));
    QVariantMap fields;
    putIfPresent(fields, QStringLiteral("fuseaction"), info.value(TelvanixInfoKeys::kPrefCustomFuseAction));
    // The block's account and code override the item's user and password.
    putIfPresent(fields, QStringLiteral("account"),
                 info.contains(TelvanixInfoKeys::kAccount) ? info.value(TelvanixInfoKeys::kAccount) : params.value(Key::kEdUser));
    putIfPresent(fields, QStringLiteral("code"),
                 info.contains(TelvanixInfoKeys::kCode) ? info.value(TelvanixInfoKeys::kCode) : params.value(Key::kEdPasswd));
    putIfPresent(fields, QStringLiteral("event"), params.value(Key::kEdEventName));
    putIfPresent(fields, QStringLiteral("ids"), info.value(TelvanixInfoKeys::kPrefCustomerIdKey));
    // An emails value and a separate email are merged into one comma-joined text. With neither
    // present, emails is sent empty.
    QStringList emails = textList(info.value(TelvanixInfoKeys::kEmails));
    if (info.contains(TelvanixInfoKeys::kEmail))
        emails << info.value(TelvanixInfoKeys::kEmail).toString();
    fields[QStringLiteral("emails")] = emails.join(QLatin1Char(','));
    params[Key::kKeys] = fields;
    params[Key::kBaseUrl] = fq5ServiceUrl();
    params[Key::kUploadVariant] = QStringLiteral("fq5-custom");
    return {params, QString()};
}

UploadRequestComposer::Built UploadRequestComposer::addKeysForCustoraEmailUpload(QVariantMap params)
{
    const QVariantMap info = params.value(Key::kEdTelvanixInfo).toMap();
    const QVariant customerId = info.value(TelvanixInfoKeys::kPrefCustomerIdKey);
    const QVariant emails = info.contains(TelvanixInfoKeys::kEmails) ? info.value(TelvanixInfoKeys::kEmails)
                                                                     : info.value(TelvanixInfoKeys::kEmail);
    // A missing value in either field fails the item. Emails come from "emails" or, when that is
    // absent, from "email".
    if (!customerId.isValid() || !emails.isValid())
        return failed("addKeysForCustoraEmailUpload",
                      QStringLiteral("Emails and CustomerID REQUIRED... customerId=[%1] and emails=[%2]")
                          .arg(customerId.toString(), textList(emails).join(QLatin1Char(','))));
    // This fuse action is fixed here and is not taken from the block.
    QVariantMap fields{{QStringLiteral("fuseaction"), QStringLiteral("customapps.custora")}};
    putIfPresent(fields, QStringLiteral("photographer"), params.value(Key::kEdUser));
    putIfPresent(fields, QStringLiteral("password"), params.value(Key::kEdPasswd));
    putIfPresent(fields, QStringLiteral("event"), params.value(Key::kEdEventName));
    fields[QStringLiteral("client")] = customerId;
    // A string is sent as it is, and anything else as a list of texts, which formFieldText later
    // joins with commas.
    fields[QStringLiteral("emails")] = emails.typeId() == QMetaType::QString ? emails : QVariant(textList(emails));
    params[Key::kKeys] = fields;
    params[Key::kBaseUrl] = mainServiceUrl();
    params[Key::kUploadVariant] = QStringLiteral("email");
    return {params, QString()};
}

UploadRequestComposer::Built UploadRequestComposer::addKeysForNormalNOX4Site(QVariantMap params)
{
    warnAboutUnsentKeys("addKeysForNormalNOX4Site", params);
    // Without an upload dictionary, the item's own user, password and event are sent unchanged.
    if (params.contains(Key::kUploadInfo)) {
        const QVariantMap uploadInfo = params.value(Key::kUploadInfo).toMap();
        const LoginSets::Credentials login =
            LoginSets::credentialsForUpload(PreferenceStore::standard(), LoginSets::Service::Nox, uploadInfo);
        rewriteItemForLogin(params, uploadInfo, QStringLiteral("upload.upload"), login);
    }
    // The fields are rebuilt from the item after the login rewrite, so the set's values are what
    // is sent.
    params[Key::kKeys] = noxFields(params);
    params[Key::kBaseUrl] = mainServiceUrl();
    params[Key::kUploadVariant] = QStringLiteral("nox");
    return {params, QString()};
}

UploadRequestComposer::Built UploadRequestComposer::addKeysForNormalFQ5Site(QVariantMap params)
{
    warnAboutUnsentKeys("addKeysForNormalFQ5Site", params);
    if (params.contains(Key::kUploadInfo)) {
        const QVariantMap uploadInfo = params.value(Key::kUploadInfo).toMap();
        const LoginSets::Credentials login =
            LoginSets::credentialsForUpload(PreferenceStore::standard(), LoginSets::Service::FQ5, uploadInfo);
        rewriteItemForLogin(params, uploadInfo, QStringLiteral("upload.fq5"), login);
        // When the login set says to ignore e-mail, the emails field is removed below.
        params[Key::kEdIgnoreEmail] = login.ignoreEmail;
        // Only the lower-case groupcode key is copied here. translateKeysForXML also reads the
        // camel-case key.
        const QString groupcode = textOf(uploadInfo.value(UploadInfoKeys::kGroupcodeLower));
        if (!groupcode.isEmpty())
            params[Key::kGroupcode] = groupcode;
    }
    // Starts from the Nox field set and adds the FQ5 names. User and password therefore go both as
    // username and password and as account and code. translateKeysForXML later removes username
    // and password.
    QVariantMap fields = noxFields(params);
    putIfPresent(fields, QStringLiteral("account"), params.value(Key::kEdUser));
    putIfPresent(fields, QStringLiteral("code"), params.value(Key::kEdPasswd));
    putIfPresent(fields, QStringLiteral("ids"), params.value(Key::kEdClientName));
    putIfPresent(fields, QStringLiteral("groupcode"), params.value(Key::kGroupcode));
    if (params.value(Key::kEdIgnoreEmail).toBool())
        fields.remove(QStringLiteral("emails"));
    params[Key::kKeys] = fields;
    // The returned parameters are those from translateKeysForXML, which adds the XML flag, the
    // address and the group fields, and removes event, fuseaction, ids, password, username and
    // client.
    return {translateKeysForXML(params), QString()};
}

UploadRequestComposer::Built UploadRequestComposer::addKeysForTransitSite(QVariantMap params)
{
    const QVariantMap uploadInfo = params.value(Key::kUploadInfo).toMap();
    const QString groupCode = textOf(uploadInfo.value(UploadInfoKeys::kGroupCode));
    const QString ticketNumber = textOf(uploadInfo.value(UploadInfoKeys::kTicketNumber));
    // A value made only of spaces counts as missing, but the untrimmed text is what is sent.
    if (groupCode.trimmed().isEmpty())
        return failed("addKeysForTransitSite", QStringLiteral("groupCode REQUIRED for a transit upload..."));
    if (ticketNumber.trimmed().isEmpty())
        return failed("addKeysForTransitSite", QStringLiteral("ticketNumber REQUIRED for a transit upload..."));
    QVariantMap fields{{QStringLiteral("fuseaction"), QStringLiteral("transit.upload")},
                       {QStringLiteral("groupcode"), groupCode},
                       {QStringLiteral("ticketnumber"), ticketNumber}};
    // The transit upload uses the item's credentials as they are, and no login set is consulted.
    putIfPresent(fields, QStringLiteral("username"), params.value(Key::kEdUser));
    putIfPresent(fields, QStringLiteral("password"), params.value(Key::kEdPasswd));
    params[Key::kKeys] = fields;
    params[Key::kBaseUrl] = transitServiceUrl();
    params[Key::kUploadVariant] = QStringLiteral("transit");
    return {params, QString()};
}
