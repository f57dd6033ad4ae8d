/*
 * Keeps four login sets in the preference store and maps each upload onto one of them. A LoginSets
 * instance listens to the store's valueChanged signal and copies each change of a set-1 name,
 * password or event name onto the current-login keys. The static functions work on any store.
 * fillMissingLoginSets seeds sets 1 and 2 from the current login. setNumberForUpload and
 * credentialsForSet turn a service and an upload dictionary into trimmed credentials through the
 * kSetKeys table. The get functions refresh the current login, the event name and the
 * optional-domain address.
 */
#include "LoginSets.h"

#include "Preferences.h"

#include "platform/Log.h"
#include "platform/PreferenceStore.h"

namespace {
// One row of preference keys per login set; credentialsForSet reads row set-1, so the table order
// is the set order.
struct SetKeys {
    QLatin1String account;
    QLatin1String password;
    QLatin1String eventName;
    QLatin1String ignoreEmail; // empty for set 1
};

const SetKeys kSetKeys[] = {
    {PrefKey::userLoginName1, PrefKey::userLoginPassword1, PrefKey::userEnteredEventName1, QLatin1String()},
    {PrefKey::userLoginName2, PrefKey::userLoginPassword2, PrefKey::userEnteredEventName2, PrefKey::userIgnoreEmail2},
    {PrefKey::userLoginName3, PrefKey::userLoginPassword3, PrefKey::userEnteredEventName3, PrefKey::userIgnoreEmail3},
    {PrefKey::userLoginName4, PrefKey::userLoginPassword4, PrefKey::userEnteredEventName4, PrefKey::userIgnoreEmail4},
};

// For an upload, an empty or blank string counts as no value.
QString trimmedText(const PreferenceStore &store, QLatin1String key)
{
    // The stored value is left as it is; only the returned copy is trimmed, so "  " reads as
    // empty.
    return store.stringValue(key).trimmed();
}

// A set is missing only when the operator never stored a value for it: the
// factory defaults register every login key as an empty string, but a blank
// the operator stored clears the set on purpose and must stay cleared.
void copyWhenMissing(PreferenceStore &store, QLatin1String target, QLatin1String source)
{
    // The target gets the source's stored value untrimmed; a blank source copies nothing, so no
    // set is seeded with whitespace.
    if (!store.hasUserValue(target) && !trimmedText(store, source).isEmpty())
        store.setValue(target, store.value(source));
}

// Only writes a log line marked as a beep; being file-local, it serves
// clickedOnOptionalDomainPopup.
void beep(const QString &reason)
{
    Log::line(QStringLiteral("clickedOnOptionalDomainPopup => %1 (beep)").arg(reason));
}
} // namespace

LoginSets::LoginSets(PreferenceStore &store, QObject *parent)
    : QObject(parent), fStore(store)
{
    // Direct: the copy happens at once, on the thread that changed set 1.
    fConnection = connect(&fStore, &PreferenceStore::valueChanged, this, &LoginSets::handleValueChanged,
                          Qt::DirectConnection);
}

LoginSets::~LoginSets()
{
    // Cuts the link while the members still exist, so no further change is mirrored through
    // fStore.
    disconnect(fConnection);
}

void LoginSets::handleValueChanged(const QString &key)
{
    // Only the three set-1 keys are mirrored. Every other key returns early, including the
    // current-login keys this handler writes, so its own write cannot loop back.
    QLatin1String target;
    if (key == PrefKey::userLoginName1)
        target = PrefKey::userLoginName;
    else if (key == PrefKey::userLoginPassword1)
        target = PrefKey::userLoginPassword;
    else if (key == PrefKey::userEnteredEventName1)
        target = PrefKey::userEnteredEventName;
    else
        return;
    fStore.setValue(target, fStore.value(key)); // an absent value removes the target too
}

void LoginSets::fillMissingLoginSets(PreferenceStore &store)
{
    // Set 2 takes only the name and password; set 1 also takes the current event name.
    copyWhenMissing(store, PrefKey::userLoginName2, PrefKey::userLoginName);
    copyWhenMissing(store, PrefKey::userLoginPassword2, PrefKey::userLoginPassword);
    copyWhenMissing(store, PrefKey::userLoginName1, PrefKey::userLoginName);
    copyWhenMissing(store, PrefKey::userLoginPassword1, PrefKey::userLoginPassword);
    copyWhenMissing(store, PrefKey::userEnteredEventName1, PrefKey::userEnteredEventName);
}

int LoginSets::setNumberForUpload(Service service, const QVariantMap &uploadInfo)
{
    // Nox always uses set 1 whatever the dictionary holds. Only FQ5 reads the "f" entry: "FQ5-2"
    // gives 3 because the compare ignores case, and a missing entry reads as an empty string and
    // gives set 2.
    if (service == Service::Nox)
        return 1;
    const QString variant = uploadInfo.value(QLatin1String(kUploadInfoFuseKey)).toString();
    if (variant.compare(QLatin1String("fq5-2"), Qt::CaseInsensitive) == 0)
        return 3;
    if (variant.compare(QLatin1String("fq5-3"), Qt::CaseInsensitive) == 0)
        return 4;
    return 2;
}

LoginSets::Credentials LoginSets::credentialsForSet(PreferenceStore &store, int set)
{
    Credentials c;
    // Out-of-range numbers are clamped, not rejected: 0 gives set 1 and 7 gives set 4, so the
    // table index stays 0 to 3.
    c.set = qBound(1, set, 4);
    const SetKeys &keys = kSetKeys[c.set - 1];
    c.account = trimmedText(store, keys.account);
    c.password = trimmedText(store, keys.password);
    c.eventName = trimmedText(store, keys.eventName);
    // A blank account or password becomes placeholder text, but a blank event name stays empty.
    if (c.account.isEmpty())
        c.account = QLatin1String(kNoAccountSpecified);
    if (c.password.isEmpty())
        c.password = QLatin1String(kNoCodeSpecified);
    // Set 1 has no ignore-email key, so the size check keeps the flag false without reading an
    // empty key.
    c.ignoreEmail = keys.ignoreEmail.size() > 0 && store.boolValue(keys.ignoreEmail);
    return c;
}

LoginSets::Credentials LoginSets::credentialsForUpload(PreferenceStore &store, Service service,
                                                       const QVariantMap &uploadInfo)
{
    return credentialsForSet(store, setNumberForUpload(service, uploadInfo));
}

LoginSets::CurrentLogin LoginSets::getCurrentLoginInfo(PreferenceStore &store, const CurrentLogin &previous)
{
    // Starting from the previous login lets a blank stored name or password keep its old value; a
    // non-blank one is taken as stored, untrimmed.
    CurrentLogin current = previous;
    const QString name = store.stringValue(PrefKey::userLoginName);
    const QString password = store.stringValue(PrefKey::userLoginPassword);
    if (name.trimmed().isEmpty())
        Log::raw(QStringLiteral("Using Factory default for curUserLoginName\n"));
    else
        current.userName = name;
    if (password.trimmed().isEmpty())
        Log::raw(QStringLiteral("Using Factory default for curUserLoginPassword\n"));
    else
        current.password = password;
    return current;
}

std::optional<QString> LoginSets::getUserEnteredEventName(PreferenceStore &store,
                                                          const std::optional<QString> &previous)
{
    const QVariant stored = store.value(PrefKey::userEnteredEventName);
    // Only a string counts; an absent value or a number is logged, and the previous name, possibly
    // none, is returned.
    if (stored.typeId() != QMetaType::QString) {
        Log::line(QStringLiteral("USER did NOT Enter a Valid Event/Location Name"));
        Log::line(QStringLiteral("Using Event Name = [%1]").arg(previous.value_or(QString())));
        return previous;
    }
    const QString entered = stored.toString();
    const QString trimmed = entered.trimmed();
    // Example: "  Gala " is stored back as "Gala" and returned; an already trimmed value is not
    // written again.
    if (entered != trimmed) {
        Log::line(QStringLiteral("Event name trimmed: before = [%1], after = [%2]").arg(entered, trimmed));
        store.setValue(PrefKey::userEnteredEventName, trimmed);
    }
    Log::line(QStringLiteral("Using Event Name = [%1]").arg(trimmed));
    return trimmed;
}

bool LoginSets::clickedOnOptionalDomainPopup(PreferenceStore &store)
{
    const QVariant dictValue = store.value(PrefKey::prefNoxURLDictionary);
    if (dictValue.typeId() != QMetaType::QVariantMap) {
        Log::inside("LoginSets", "clickedOnOptionalDomainPopup", QStringLiteral("NOT SUPPORTED..."));
        return false;
    }
    const QVariantMap dict = dictValue.toMap();
    const QString format = dict.value(PrefKey::prefOptionalBaseDomainFormat).toString();
    if (!format.contains(QLatin1String("%@"))) {
        beep(QStringLiteral("[%1] is missing or has no %@ placeholder: [%2]")
                 .arg(PrefKey::prefOptionalBaseDomainFormat, format));
        return false;
    }
    const QVariant domainsValue = dict.value(PrefKey::prefOptionalDomainArray);
    const QVariantList domains = domainsValue.toList();
    if (domainsValue.typeId() != QMetaType::QVariantList || domains.isEmpty()) {
        beep(QStringLiteral("[%1] is missing, not an array or empty").arg(PrefKey::prefOptionalDomainArray));
        return false;
    }
    const qint64 tag = store.integerValue(PrefKey::prefOptionalDomainTag);
    // A tag outside the list falls back to the first entry: with two domains, tag 1 picks the
    // second, while -1 or 2 picks the first.
    const QString domain = (tag >= 0 && tag < domains.size() ? domains.at(int(tag)) : domains.first()).toString();
    QString address = format;
    // Only the first "%@" is replaced: format "a.%@.b" with domain "x" gives "a.x.b", and a second
    // placeholder would stay as text.
    address.replace(address.indexOf(QLatin1String("%@")), 2, domain);
    store.setValue(PrefKey::prefNoxURLNew, address);
    store.synchronize();
    Log::line(QStringLiteral("clickedOnOptionalDomainPopup => %1 = [%2]").arg(PrefKey::prefNoxURLNew, address));
    return true;
}
