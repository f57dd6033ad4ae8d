#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <optional>

// The user's defaults domain: a registered-defaults layer (rebuilt each launch,
// never saved) under the user's own values (saved as an XML property list at
// ~/Library/Preferences/<bundle identifier>.plist, readable by its owner
// only). Reads and writes are safe from any thread. Every change of the user
// layer is written to disk at once, atomically, so that a crash loses no
// setting. A file that cannot be read is set aside, never overwritten.
// valueChanged is emitted on the thread that made the change.
class PreferenceStore : public QObject
{
    Q_OBJECT
public:
    // The store of the main bundle's identifier, loaded on first use.
    static PreferenceStore &standard();

    explicit PreferenceStore(const QString &filePath, QObject *parent = nullptr);

    QString filePath() const { return fFilePath; }

    // User value if present, else the registered default, else invalid.
    QVariant value(const QString &key) const;
    bool hasValue(const QString &key) const;
    bool hasUserValue(const QString &key) const;

    // Typed reads with the store's conventions: absent booleans read as NO and
    // absent numbers as 0; strings "YES"/"true"/"1" read as YES. A number
    // that is NaN or infinite reads as absent: the registered default's,
    // else 0.
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    // The number of the first layer (user, then registered) holding a finite
    // one; text is read as a number. Nothing when neither does.
    std::optional<double> finiteNumber(const QString &key) const;
    // A null QString when absent or not a string.
    QString stringValue(const QString &key) const;
    QVariantList arrayValue(const QString &key) const;
    QVariantMap dictionaryValue(const QString &key) const;

    // User layer. An invalid QVariant removes the key; a value without a
    // property-list form is refused (logged), as the file could not hold it.
    void setValue(const QString &key, const QVariant &value);
    void removeValue(const QString &key);
    void setValues(const QVariantMap &values);

    // Registered layer: merged over what was registered before.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    // Registered defaults with the user values over them.
    QVariantMap dictionaryRepresentation() const;
    QVariantMap userValues() const;

    // Writes the user layer to disk (it is written on every change already;
    // this reports whether the last write worked and retries a failed one).
    bool synchronize();
    // Re-reads the user layer from disk (changes made by another process).
    void reload();

signals:
    void valueChanged(const QString &key);

private:
    bool saveLocked();
    void loadLocked();
    void warnIfReadableByOthers() const;
    static bool isStorable(const QString &key, const QVariant &value);

    mutable std::mutex fMutex;
    QString fFilePath;
    QVariantMap fRegistered;
    QVariantMap fUser;
    bool fDirty = false;
};
