/*
 * Gives each scan test a clean state: no user preferences, and a fresh temporary folder whose
 * Source and Mirror paths are set as preferences. The other helpers work below Source and need
 * resetFolders() to have run first.
 */
#include "ScanFixtures.h"

#include "config/Preferences.h"
#include "platform/PreferenceStore.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

void ScanFixtures::resetFolders()
{
    PreferenceStore &store = PreferenceStore::standard();
    for (const QString &key : store.userValues().keys())
        store.removeValue(key);
    // Replacing the pointer deletes the previous temporary folder. Mirror is only named, not
    // created.
    fDir = std::make_unique<QTemporaryDir>();
    fRoot = fDir->path() + QStringLiteral("/Source");
    QDir().mkpath(fRoot);
    store.setValue(PrefKey::prefLocalSourceUploadFolder, fRoot);
    store.setValue(PrefKey::prefLocalMasterMirrorSiteFolder, fDir->path() + QStringLiteral("/Mirror"));
}

QString ScanFixtures::tempPath() const
{
    return fDir->path();
}

QString ScanFixtures::root() const
{
    return fRoot;
}

QString ScanFixtures::write(const QString &itemPath, const QByteArray &bytes) const
{
    // itemPath is appended as is, so it must start with a slash.
    return TestFiles::write(fRoot + itemPath, bytes);
}

void ScanFixtures::age(const QString &itemPath, int secondsAgo) const
{
    QFile file(fRoot + itemPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}
