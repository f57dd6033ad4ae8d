/*
 * Holds one process-wide description of the bundle: where its folder lies, its Info.plist
 * dictionary and the dictionary in Resources/Deployment.plist. reload reads all three, and the
 * constructor of the single instance calls it once. The accessors read the cached dictionaries and
 * fall back to built-in names when a key is missing or empty, so a bundle without a readable
 * Info.plist still yields a name, identifier and version.
 */
#include "Bundle.h"

#include "FrontProgram.h"
#include "Log.h"
#include "PlistConverter.h"

#include <QDir>
#include <QFileInfo>

Bundle &Bundle::mainBundle()
{
    // A function-local static is built on the first call, and the language makes that first
    // construction thread-safe.
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle()
{
    reload();
}

QString Bundle::locate()
{
    // A non-empty ARDO_BUNDLE wins even when that folder holds no Info.plist. A relative value is
    // made absolute against the current directory.
    const QString fromEnv = qEnvironmentVariable("ARDO_BUNDLE");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).absolutePath();

    // Beside the front program the operator starts (the station program
    // itself lies in libexec/ when installed).
    const QString exeDir = FrontProgram::dirPath();
    const QStringList candidates = {
        exeDir + QStringLiteral("/" ARDO_BUNDLE_NAME),
        exeDir + QStringLiteral("/../share/ardo-veridevuzare/" ARDO_BUNDLE_NAME),
    };
    // The first candidate holding an Info.plist wins. When neither does, the build location is
    // returned anyway, and reload then logs that no Info.plist could be read there.
    for (const QString &c : candidates)
        if (QFileInfo::exists(c + QStringLiteral("/Info.plist")))
            return QDir(c).absolutePath();
    return QDir(candidates.first()).absolutePath();
}

void Bundle::reload()
{
    fPath = locate();
    // A missing or unreadable Info.plist becomes an empty map. isValid reports that as false, and
    // the accessors fall back to their defaults.
    fInfo = PlistConverter::dictionaryFromFile(fPath + QStringLiteral("/Info.plist")).value_or(QVariantMap());
    if (fInfo.isEmpty())
        Log::line(QStringLiteral("Bundle => no readable Info.plist in [%1]").arg(fPath));
    // This must follow the assignment of fPath, because pathForResource builds on resourcesPath.
    // An absent Deployment.plist yields an empty path here, and a failed read leaves fDeployment
    // empty.
    const QString deploymentPath = pathForResource(QStringLiteral("Deployment"), QStringLiteral("plist"));
    fDeployment = PlistConverter::dictionaryFromFile(deploymentPath).value_or(QVariantMap());
}

QString Bundle::name() const
{
    const QString n = fInfo.value(QStringLiteral("CFBundleName")).toString();
    return n.isEmpty() ? QStringLiteral("Ardo-VeriDevuzare") : n;
}

QString Bundle::executableName() const
{
    const QString n = fInfo.value(QStringLiteral("CFBundleExecutable")).toString();
    return n.isEmpty() ? QStringLiteral("ardo-veridevuzare") : n;
}

QString Bundle::identifier() const
{
    const QString n = fInfo.value(QStringLiteral("CFBundleIdentifier")).toString();
    return n.isEmpty() ? QStringLiteral("com.zanthera.Ardo-VeriDevuzare") : n;
}

QString Bundle::shortVersion() const
{
    const QString v = fInfo.value(QStringLiteral("CFBundleShortVersionString")).toString();
    return v.isEmpty() ? QStringLiteral(ARDO_VERSION) : v;
}

QString Bundle::copyright() const
{
    return fInfo.value(QStringLiteral("NSHumanReadableCopyright")).toString();
}

QString Bundle::resourcesPath() const
{
    return fPath + QStringLiteral("/Resources");
}

QString Bundle::pathForResource(const QString &name, const QString &type) const
{
    // An empty type uses the name as it is. For example, ("Deployment", "plist") resolves to
    // <bundle>/Resources/Deployment.plist.
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString p = resourcesPath() + QLatin1Char('/') + file;
    // QFileInfo::exists is also true for a folder, so a folder of that name is returned as well.
    return QFileInfo::exists(p) ? p : QString();
}

QString Bundle::deploymentString(const QString &key) const
{
    return fDeployment.value(key).toString();
}
