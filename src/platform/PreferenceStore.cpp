/*
 * Keeps two maps under one mutex: fRegistered, filled by registerDefaults and never saved, and
 * fUser, read from the property-list file by loadLocked and written back whole by saveLocked on
 * each change. Reads try fUser, then fRegistered. Writers change fUser and save under the lock,
 * then emit valueChanged for each key once the lock is released. A file that cannot be read or
 * parsed is renamed aside rather than replaced.
 */
#include "PreferenceStore.h"

#include "Bundle.h"
#include "Log.h"
#include "PlistConverter.h"
#include "RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <mutex>

// A function-local static: it is built once, on the first call, and the language makes that
// initialisation thread-safe.
PreferenceStore &PreferenceStore::standard()
{
    static PreferenceStore store(QDir::homePath() + QStringLiteral("/Library/Preferences/")
                                 + Bundle::mainBundle().identifier() + QStringLiteral(".plist"));
    return store;
}

PreferenceStore::PreferenceStore(const QString &filePath, QObject *parent)
    : QObject(parent), fFilePath(filePath)
{
    // Loading may rename the file aside, and then the permission check that follows finds nothing
    // to warn about.
    std::lock_guard locker(fMutex);
    loadLocked();
    warnIfReadableByOthers();
}

void PreferenceStore::warnIfReadableByOthers() const
{
    // The file holds the login passwords. Every save writes it for the
    // owner alone; one written before (or by another program) may not be.
    const QFileInfo info(fFilePath);
    if (!info.exists())
        return;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (info.permissions() & others)
        Log::line(QStringLiteral("PreferenceStore => WARNING: [%1] is readable by other users, and it holds passwords; "
                                 "the next change of a setting writes it readable by its owner only")
                      .arg(fFilePath));
}

void PreferenceStore::loadLocked()
{
    // Cleared first, so each early return leaves only the registered defaults in effect.
    fUser.clear();
    if (!QFileInfo::exists(fFilePath))
        return;
    QString problem;
    const std::optional<QByteArray> bytes = RegularFile::readAll(fFilePath, &problem);
    // A regular file that fails to read is logged and kept. A FIFO, socket or folder at the path
    // falls through and is set aside, like a file that does not parse.
    if (!bytes && !RegularFile::isOtherThanRegular(fFilePath)) {
        Log::line(QStringLiteral("PreferenceStore => cannot read [%1]: %2; starting on the registered defaults")
                      .arg(fFilePath, problem));
        return;
    }
    // An empty file means no user values, and it is kept.
    if (bytes && bytes->isEmpty())
        return;
    if (bytes) {
        if (auto dict = PlistConverter::dictionaryFromData(*bytes, &problem)) {
            fUser = *dict;
            return;
        }
    }
    // Never overwrite a preference file we cannot read: set it aside.
    const QString aside = fFilePath + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename does not replace an existing file, so a second failure within the same second
    // leaves the file in place, and the log says so.
    const bool moved = QFile::rename(fFilePath, aside);
    if (moved) // it may hold passwords, and keeps the mode it had
        QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Log::line(QStringLiteral("PreferenceStore => [%1] cannot be read: %2; %3 [%4]; starting on the registered defaults")
                  .arg(fFilePath, problem,
                       moved ? QStringLiteral("set it aside as") : QStringLiteral("could NOT set it aside as"), aside));
}

QVariant PreferenceStore::value(const QString &key) const
{
    std::lock_guard locker(fMutex);
    auto it = fUser.constFind(key);
    if (it != fUser.cend())
        return it.value();
    return fRegistered.value(key);
}

bool PreferenceStore::hasValue(const QString &key) const
{
    std::lock_guard locker(fMutex);
    return fUser.contains(key) || fRegistered.contains(key);
}

bool PreferenceStore::hasUserValue(const QString &key) const
{
    std::lock_guard locker(fMutex);
    return fUser.contains(key);
}

bool PreferenceStore::boolValue(const QString &key) const
{
    // " YES " and "true" give true, "2" gives true through toLongLong, and "no" gives false.
    // Non-strings use toBool, and an absent key reads as false.
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.isValid() && v.toBool();
}

std::optional<double> PreferenceStore::finiteNumber(const QString &key) const
{
    std::lock_guard locker(fMutex);
    // A NaN or infinite user value falls through to the registered one. Text that does not parse
    // reads as 0, which is finite and is returned.
    for (const QVariantMap *layer : {&fUser, &fRegistered}) {
        const auto it = layer->constFind(key);
        if (it == layer->cend())
            continue;
        const double number = it->typeId() == QMetaType::QString ? it->toString().trimmed().toDouble() : it->toDouble();
        // NaN or infinity read as if the layer had no value: a wait of NaN
        // seconds would schedule the next try for no real time at all.
        if (std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

qint64 PreferenceStore::integerValue(const QString &key) const
{
    const QVariant v = value(key);
    // Integers and booleans convert directly, so true reads as 1. Other values go through
    // finiteNumber and truncate toward zero, so "12.7" gives 12.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
        return v.toLongLong();
    const std::optional<double> number = finiteNumber(key);
    // Beyond the range of a whole number reads as absent too.
    if (!number || std::fabs(*number) >= 9.2e18)
        return 0;
    // The bound sits just under the largest qint64 (about 9.22e18), so this conversion cannot
    // overflow.
    return qint64(*number);
}

double PreferenceStore::doubleValue(const QString &key) const
{
    return finiteNumber(key).value_or(0.0);
}

QString PreferenceStore::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariantList PreferenceStore::arrayValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap PreferenceStore::dictionaryValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool PreferenceStore::isStorable(const QString &key, const QVariant &value)
{
    // One value the file cannot hold would fail every later save.
    if (PlistConverter::isPropertyList(value))
        return true;
    Log::line(QStringLiteral("PreferenceStore => the value for [%1] has no property-list form; not stored").arg(key));
    return false;
}

void PreferenceStore::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        removeValue(key);
        return;
    }
    if (!isStorable(key, value))
        return;
    {
        std::lock_guard locker(fMutex);
        auto it = fUser.constFind(key);
        // An equal value of another type is still stored, so the file keeps the caller's type. An
        // unchanged value saves nothing and emits nothing.
        if (it != fUser.cend() && it.value() == value && it.value().typeId() == value.typeId())
            return;
        fUser.insert(key, value);
        saveLocked();
    }
    // Emitted after the lock is released: the mutex is not recursive, so a directly connected slot
    // that reads the store would deadlock.
    emit valueChanged(key);
}

void PreferenceStore::removeValue(const QString &key)
{
    {
        std::lock_guard locker(fMutex);
        // When the key has no user value, nothing is saved or emitted.
        if (!fUser.remove(key))
            return;
        saveLocked();
    }
    emit valueChanged(key);
}

void PreferenceStore::setValues(const QVariantMap &values)
{
    QStringList stored;
    {
        std::lock_guard locker(fMutex);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // As with setValue, an invalid value removes the key.
            if (!it.value().isValid()) {
                if (fUser.remove(it.key()))
                    stored << it.key();
                continue;
            }
            if (!isStorable(it.key(), it.value()))
                continue;
            fUser.insert(it.key(), it.value());
            stored << it.key();
        }
        // One save for the whole batch, made even when nothing was stored.
        saveLocked();
    }
    for (const QString &key : stored)
        emit valueChanged(key);
}

void PreferenceStore::registerDefaults(const QVariantMap &defaults)
{
    {
        std::lock_guard locker(fMutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            fRegistered.insert(it.key(), it.value());
    }
    for (const QString &key : defaults.keys())
        emit valueChanged(key);
}

QVariantMap PreferenceStore::registeredDefaults() const
{
    std::lock_guard locker(fMutex);
    return fRegistered;
}

QVariantMap PreferenceStore::dictionaryRepresentation() const
{
    std::lock_guard locker(fMutex);
    QVariantMap all = fRegistered;
    all.insert(fUser);
    return all;
}

QVariantMap PreferenceStore::userValues() const
{
    std::lock_guard locker(fMutex);
    return fUser;
}

bool PreferenceStore::synchronize()
{
    std::lock_guard locker(fMutex);
    // fDirty is true only after a failed save, so only that case writes again.
    return fDirty ? saveLocked() : true;
}

void PreferenceStore::reload()
{
    QVariantMap before, after;
    {
        std::lock_guard locker(fMutex);
        before = fUser;
        loadLocked();
        after = fUser;
    }
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    // A key on one side only compares against an invalid QVariant, so added keys and removed keys
    // both emit.
    for (const QString &key : keys)
        if (before.value(key) != after.value(key))
            emit valueChanged(key);
}

bool PreferenceStore::saveLocked()
{
    QDir().mkpath(QFileInfo(fFilePath).absolutePath());
    // A failed write leaves fDirty set for synchronize to retry; the in-memory change stands
    // either way.
    fDirty = !PlistConverter::writeXmlFile(fUser.isEmpty() ? QVariant(QVariantMap()) : QVariant(fUser), fFilePath);
    if (fDirty)
        Log::line(QStringLiteral("PreferenceStore => could NOT save [%1]").arg(fFilePath));
    return !fDirty;
}
