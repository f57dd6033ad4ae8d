#pragma once

#include <QString>
#include <QVariantMap>

// The application bundle: a folder holding Info.plist and Resources/. The
// build assembles it beside the executable; an installation lays it under
// share/ardo-veridevuzare/. The environment variable ARDO_BUNDLE names another
// bundle folder to use instead (tests and the demo bring their own).
class Bundle
{
public:
    static Bundle &mainBundle();

    QString path() const { return fPath; }
    bool isValid() const { return !fInfo.isEmpty(); }

    QVariantMap infoDictionary() const { return fInfo; }
    QString name() const;            // CFBundleName
    QString executableName() const;  // CFBundleExecutable
    QString identifier() const;      // CFBundleIdentifier
    QString shortVersion() const;    // CFBundleShortVersionString
    QString copyright() const;       // NSHumanReadableCopyright

    // Path of Resources/<name>.<type>, or an empty string when it is missing.
    QString pathForResource(const QString &name, const QString &type) const;
    QString resourcesPath() const;

    // The deployment configuration (Resources/Deployment.plist).
    QVariantMap deployment() const { return fDeployment; }
    QString deploymentString(const QString &key) const;

    // Reloads from ARDO_BUNDLE or the default locations (tests change the
    // variable between cases).
    void reload();

private:
    Bundle();
    static QString locate();

    QString fPath;
    QVariantMap fInfo;
    QVariantMap fDeployment;
};
