#pragma once

#include <QString>
#include <QStringList>

// The settings one scan works with, read once at its start so that a change
// made in the settings panel during a pass applies from the next pass on.
class ScanSettings
{
public:
    // Reads the preference store; currentUserName is the login of the pass.
    static ScanSettings current(const QString &currentUserName);

    QString sourceFolder;
    QString mirrorFolder;
    bool uploadPriorityItemsFirst = false;
    qint64 sortSourceFolderTag = 0;
    bool formBaseIdFromFileName = false;
    bool uploadMovie = false;
    bool allowNonArdoImages = false;
    QStringList noMetaDataRequiredLogins;
    QString noxFuseAction; // null when none is set
    QString currentUserName;

    // Whether pictures without embedded metadata may be uploaded for the
    // current login: all are when non-Ardo images are allowed, else only for
    // a login listed (ignoring case) in "prefNoMetaDataRequiredArray".
    bool checkIfNoMetaDataRequired() const;
};
