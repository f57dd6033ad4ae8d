/*
 * Builds a snapshot of the scan preferences from the preference store and the Preferences helpers,
 * then answers from that snapshot whether the pass may upload pictures that carry no embedded
 * metadata.
 */
#include "ScanSettings.h"

#include "config/Preferences.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

ScanSettings ScanSettings::current(const QString &currentUserName)
{
    const PreferenceStore &store = PreferenceStore::standard();
    ScanSettings s;
    s.sourceFolder = Preferences::getLocalSourceUploadFolder();
    s.mirrorFolder = Preferences::getLocalMasterMirrorSiteFolder();
    s.uploadPriorityItemsFirst = store.boolValue(PrefKey::prefUploadPriorityItemsFirst);
    s.sortSourceFolderTag = store.integerValue(PrefKey::prefSortSourceFolderTag);
    s.formBaseIdFromFileName = Preferences::getPrefFormBaseIdFromFileName();
    s.uploadMovie = store.boolValue(PrefKey::prefUploadMovie);
    s.allowNonArdoImages = store.boolValue(PrefKey::prefAllowNonArdoImagesToBeUploaded);
    // Only string elements of the stored array are kept; elements of any other type are dropped
    // silently.
    for (const QVariant &login : store.arrayValue(PrefKey::prefNoMetaDataRequiredArray))
        if (login.typeId() == QMetaType::QString)
            s.noMetaDataRequiredLogins << login.toString();
    s.noxFuseAction = Preferences::getNoxFuseAction();
    s.currentUserName = currentUserName;
    return s;
}

bool ScanSettings::checkIfNoMetaDataRequired() const
{
    if (allowNonArdoImages) {
        Log::line(QStringLiteral("checkIfNoMetaDataRequired => prefAllowNonArdoImagesToBeUploaded is YES: "
                                 "pictures without metadata are allowed"));
        return true;
    }
    // Without a known login the list cannot match, so the answer is no unless the allow-all flag
    // above said yes.
    if (currentUserName.isEmpty())
        return false;
    return noMetaDataRequiredLogins.contains(currentUserName, Qt::CaseInsensitive);
}
