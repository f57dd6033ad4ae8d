/*
 * Manages the daily log file and its retention. setupLogFile remembers the application name in
 * gApplicationName, creates the log folder, redirects the error output through Log into the day's
 * file and writes a banner. closeLogFile undoes the redirection and clears the name, which is what
 * isSetUp reads. deleteOldLogsWithOptions walks a folder through itemsBelow and hands each item to
 * deleteItem. deleteItem keeps only non-folder items whose names begin with the base name and are
 * older than the cutoff, then trashes or deletes them.
 */
#include "ZALogFileManager.h"

#include "config/Preferences.h"
#include "metadata/ItemDate.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"
#include "platform/UserTrash.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <mutex>

namespace {
const QString kLogPath = QStringLiteral("~/Library/Logs/Ardo");
const QString kDefaultLogBaseName = QStringLiteral("ArdoLogFile");
const QString kLogExtension = QStringLiteral("log");
const QString kBannerRule = QString(59, QLatin1Char('='));
// 3 × 86400 seconds.
constexpr qint64 kDefaultRetentionSeconds = 259200; // 3 days

std::mutex gStateMutex;
// Guarded by gStateMutex. It is set by getApplicationName and cleared by closeLogFile.
QString gApplicationName; // empty until the daily log is set up

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a name that only begins with a dot whole, while "Ardo.app" becomes "Ardo".
    return dot > 0 ? name.left(dot) : name;
}

QString rememberedApplicationName()
{
    std::lock_guard locker(gStateMutex);
    return gApplicationName;
}

// "+0100": the zone offset in the form log readers expect after the time.
QString zoneOffset(const QDateTime &when)
{
    const int seconds = when.offsetFromUtc();
    // Example: an offset of -16200 seconds gives 270 minutes, so the result is "-" then 04 and 30,
    // that is "-0430". An offset of 3600 gives "+0100".
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString ZALogFileManager::logFolderPath()
{
    return Preferences::expandTilde(kLogPath);
}

QString ZALogFileManager::applicationName()
{
    const Bundle &bundle = Bundle::mainBundle();
    const QVariantMap info = bundle.infoDictionary();
    // Keys are tried in this order. The first one that gives a non-empty name, trimmed and without
    // extension, wins.
    for (const char *key : {"CFBundleExecutable", "CFBundleDisplayName", "CFBundleName"}) {
        const QString name = withoutExtension(info.value(QLatin1String(key)).toString().trimmed());
        if (!name.isEmpty())
            return name;
    }
    return kDefaultLogBaseName;
}

QString ZALogFileManager::getApplicationName()
{
    const QString name = applicationName();
    std::lock_guard locker(gStateMutex);
    gApplicationName = name;
    return name;
}

QString ZALogFileManager::getCopyrightInfo()
{
    const QString copyright = Bundle::mainBundle().copyright();
    return copyright.isEmpty() ? QStringLiteral("Copyright © Zanthera. All rights reserved.") : copyright;
}

QString ZALogFileManager::hostModelAndArch(const SystemInfo &info)
{
    return info.hardwareModel() + QStringLiteral(" (%1)").arg(SystemInfo::machineArchitecture());
}

QString ZALogFileManager::logDateString(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    return QStringLiteral("[%1 %2]").arg(local.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")), zoneOffset(local));
}

QString ZALogFileManager::dayString(const QDateTime &now)
{
    // Stepping three hours back before taking the date sends times from midnight to 02:59 to the
    // previous day's name. So 02:30 becomes 23:30 of the day before, while 03:00 keeps its own
    // day.
    return now.addSecs(-3 * 3600).toLocalTime().toString(QStringLiteral("yyyy_MM_dd"));
}

QString ZALogFileManager::logFileName(const QString &applicationName, const QDateTime &now)
{
    return QStringLiteral("%1_%2.%3").arg(applicationName, dayString(now), kLogExtension);
}

QStringList ZALogFileManager::bannerLines(const SystemInfo &info, const QString &applicationName, const QString &version)
{
    const QString name = info.systemName();
    const QString systemVersion = info.systemVersion();
    // An empty version gives a line saying so. An empty system name alone falls back to "Linux".
    const QString systemLine = systemVersion.isEmpty()
        ? QStringLiteral("failed to get the system version from /etc/os-release??")
        : QStringLiteral("%1: v%2").arg(name.isEmpty() ? QStringLiteral("Linux") : name, systemVersion);
    // Five lines: a 59-character rule, the host, the system, the application with its version, and
    // the rule again.
    return {kBannerRule, hostModelAndArch(info), systemLine,
            QStringLiteral("%1 => %2").arg(applicationName, version), kBannerRule};
}

ZALogFileManager::Setup ZALogFileManager::setupLogFile(const QDateTime &now)
{
    Setup setup;
    // The name is remembered before the folder or file is tried. So isSetUp answers true, and
    // retention has a base name, even when the log stays on the standard error.
    const QString name = getApplicationName();
    getCopyrightInfo();
    const QString folder = logFolderPath();
    // The isDir check makes sure the path really is a folder, whatever mkpath answered.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        setup.problem = QStringLiteral("the folder [%1] cannot be created").arg(folder);
        Log::line(QStringLiteral("createDirectoryAtPath returned error: %1; the log path was NOT created, "
                                 "log lines stay on the standard error").arg(setup.problem));
        return setup;
    }
    setup.path = QDir(folder).filePath(logFileName(name, now));
    Log::line(QStringLiteral("Trying to freopen logFilePath[%1]").arg(setup.path));
    QString why;
    if (!Log::redirectToFile(setup.path, &why)) {
        setup.problem = QStringLiteral("[%1] cannot be opened: %2").arg(setup.path, why);
        Log::line(QStringLiteral("The daily log %1; log lines stay on the standard error").arg(setup.problem));
        return setup;
    }
    // The banner lines go through Log, so they are the first writes into the newly redirected
    // file.
    for (const QString &line : bannerLines(SystemInfo(), name, Bundle::mainBundle().shortVersion()))
        Log::line(line);
    // A first write that failed (a full disk) has already put the log back.
    setup.redirected = !Log::redirectedPath().isEmpty();
    if (!setup.redirected)
        setup.problem = QStringLiteral("[%1] cannot be written").arg(setup.path);
    return setup;
}

void ZALogFileManager::closeLogFile()
{
    Log::restoreErrorOutput();
    std::lock_guard locker(gStateMutex);
    // Clearing the name makes isSetUp false. It also leaves deleteOldLogsWithOptions without a
    // default base name until the next set-up.
    gApplicationName.clear();
}

bool ZALogFileManager::isSetUp()
{
    return !rememberedApplicationName().isEmpty();
}

QStringList ZALogFileManager::itemsBelow(const QString &folder, bool deep)
{
    // Links to folders are not followed: a link must not lead the pass into
    // folders that are not the log folder's own.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    deep ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    // Hidden and System let dot files and broken links be listed too. Without FollowSymlinks, the
    // iterator does not descend into linked folders.
    QStringList items;
    while (it.hasNext())
        items << it.next();
    return items;
}

int ZALogFileManager::deleteOldLogsWithOptions(const QVariantMap &options, const QDateTime &now)
{
    Log::inside("ZALogFileManager", "deleteOldLogsWithOptions:");
    QString folder = options.value(kSourcePath).toString();
    // An empty or missing source falls back to the log folder; the tilde is expanded where
    // itemsBelow is called.
    if (folder.isEmpty())
        folder = kLogPath;
    QString baseName = options.value(kBaseName).toString();
    // Without an explicit base name, the remembered name is used. With neither, nothing is
    // touched, so a pass before set-up or after closeLogFile deletes nothing.
    if (baseName.isEmpty())
        baseName = rememberedApplicationName();
    if (baseName.isEmpty()) {
        Log::line(QStringLiteral("deleteOldLogsWithOptions => gApplicationName is NOT initialized: [%1]; nothing is deleted")
                      .arg(baseName));
        return 0;
    }
    // Without beforeDate, the cutoff is three days before now: a pass at noon takes items older
    // than noon three days earlier.
    const QDateTime before = options.contains(kBeforeDate) ? options.value(kBeforeDate).toDateTime()
                                                           : now.addSecs(-kDefaultRetentionSeconds);
    // Both options default to false: only the folder's top level is scanned, and items go to the
    // trash.
    const bool deep = options.value(kDeleteSubDirectory).toBool();
    const bool immediately = options.value(kDeleteImmediately).toBool();
    int removed = 0;
    for (const QString &item : itemsBelow(Preferences::expandTilde(folder), deep))
        removed += deleteItem(item, before, baseName, immediately) ? 1 : 0;
    return removed;
}

bool ZALogFileManager::deleteItem(const QString &path, const QDateTime &beforeDate, const QString &baseName,
                                  bool deleteImmediately)
{
    const QString full = Preferences::expandTilde(path);
    const QFileInfo info(full);
    // A dangling link does not exist but is a link, so it goes on to the name test and can be
    // removed.
    if (!info.exists() && !info.isSymLink()) {
        Log::line(QStringLiteral("testDirectory=> curItem does NOT exist: %1\n").arg(full));
        return false;
    }
    // isDir follows links, so a link to a folder is kept as well. The prefix test ignores case, so
    // base "Ardo" matches "ardo_…". Ledger files, which begin with the same application name,
    // match too.
    if (info.isDir() || baseName.isEmpty() || !info.fileName().startsWith(baseName, Qt::CaseInsensitive))
        return false;
    if (!ItemDate::itemIsEarlierThan(full, beforeDate))
        return false;
    // Unless deleteImmediately is set, the item goes to the user's trash. A failed move counts as
    // not removed.
    if (!deleteImmediately) {
        if (!UserTrash::moveFileToUserTrash(full))
            return false;
        Log::line(QStringLiteral("Item Moved To Trash: [%1]").arg(full));
        return true;
    }
    if (!QFile::remove(full)) {
        Log::line(QStringLiteral("deleteItem => could NOT delete [%1]").arg(full));
        return false;
    }
    Log::line(QStringLiteral("Item DELETED: [%1]").arg(full));
    return true;
}
