#pragma once

#include <optional>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

class PreferenceStore;

// The four login sets of the preference store and the current login that
// follows set 1. Set 1 is for the Nox service (and the order queries); sets 2
// to 4 are for the FQ5 service, chosen by the picture's upload dictionary.
//
// An instance keeps the current login in step with set 1 for as long as it
// lives; create it after the settings are registered (registering reports
// every key as changed) and destroy it only once no other thread writes the
// store. The other operations are class operations on a store.
class LoginSets : public QObject
{
    Q_OBJECT
public:
    enum class Service { Nox, FQ5 };

    // What an upload sends for its login set: trimmed, placeholders for
    // missing values.
    struct Credentials {
        int set = 1;
        QString account;
        QString password;
        QString eventName;
        bool ignoreEmail = false;
    };

    // The current login for a pass (the application's fCurUserName and fCurPassword).
    struct CurrentLogin {
        QString userName;
        QString password;
    };

    static constexpr const char *kNoAccountSpecified = "noAccountSpecified";
    static constexpr const char *kNoCodeSpecified = "noCodeSpecified";
    // Entry of the picture's upload dictionary that names the FQ5 variant.
    static constexpr const char *kUploadInfoFuseKey = "f";

    explicit LoginSets(PreferenceStore &store, QObject *parent = nullptr);
    ~LoginSets() override;

    // At launch: copies the current login into sets 2 and 1 where the
    // operator has stored no value (a registered default does not count).
    static void fillMissingLoginSets(PreferenceStore &store);

    // 1 for the Nox service; for FQ5 the upload dictionary's "f" entry:
    // "fq5-2" set 3, "fq5-3" set 4 (ignoring case), anything else set 2.
    static int setNumberForUpload(Service service, const QVariantMap &uploadInfo);
    static Credentials credentialsForSet(PreferenceStore &store, int set);
    static Credentials credentialsForUpload(PreferenceStore &store, Service service, const QVariantMap &uploadInfo);

    // Refreshes the current login; a missing name or password keeps the previous one.
    static CurrentLogin getCurrentLoginInfo(PreferenceStore &store, const CurrentLogin &previous);
    // Refreshes the event name and stores it back trimmed. A stored value,
    // even an empty one, is the event name; only a missing value keeps the
    // previous one (which may be none).
    static std::optional<QString> getUserEnteredEventName(PreferenceStore &store,
                                                          const std::optional<QString> &previous);

    // Builds "prefNoxURLNew" from the optional-domain choice. False (logged)
    // when the choice is not offered or is malformed; nothing is changed then.
    static bool clickedOnOptionalDomainPopup(PreferenceStore &store);

private:
    void handleValueChanged(const QString &key);

    PreferenceStore &fStore;
    QMetaObject::Connection fConnection;
};
