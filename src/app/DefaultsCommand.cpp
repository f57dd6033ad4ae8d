/*
 * Implements the defaults command line: reading, writing, deleting, exporting and importing the
 * application's settings. run picks a handler by the first argument, registers the factory
 * defaults in the standard store, and passes the remaining arguments with the output and error
 * streams. A handler answers 0 on success, 1 when the store or a file fails, or 2 for a usage
 * error through refuse, which also prints the usage. Values are shown as JSON through VariantJson
 * with settingLeaf for the leaves, and shown masks secret keys before anything is printed.
 */
#include "DefaultsCommand.h"

#include "app/VariantJson.h"
#include "config/PreferenceRegistration.h"
#include "config/SettingsFile.h"
#include "platform/LogMask.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {
// Exit statuses: 2 for a usage error, 1 for a failed operation.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// A value of the settings as `defaults read` shows it: data blocks marked as
// such, whole numbers as numbers, anything else as its text.
QJsonValue settingLeaf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        // Byte data is shown as "<data …>" around its base64 text.
        return QStringLiteral("<data %1>").arg(QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    default:
        // Any other type becomes a JSON number when it converts to qint64, else its text.
        return value.canConvert<qint64>() ? QJsonValue(value.toLongLong()) : QJsonValue(value.toString());
    }
}

QJsonValue toJson(const QVariant &value)
{
    return VariantJson::convert(value, settingLeaf);
}

// A password is never printed: what `defaults` prints ends up in terminals,
// scripts and support mails. An empty one shows as empty, so that a missing
// password can be seen.
QVariant shown(const QString &key, const QVariant &value)
{
    // Every value of a secret key is masked, except an empty string, which stays empty so that a
    // missing password shows.
    if (LogMask::isSecretKey(key) && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        return QString::fromLatin1(LogMask::kMask);
    return value;
}

QVariantMap shown(QVariantMap settings)
{
    // The map is taken by value, so only the copy that gets printed is masked.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        it.value() = shown(it.key(), it.value());
    return settings;
}
} // namespace

QString DefaultsCommand::usage()
{
    return QStringLiteral(
        "Usage: ardo-veridevuzare defaults read [KEY]\n"
        "       ardo-veridevuzare defaults write KEY [-string|-bool|-int|-float] VALUE\n"
        "       ardo-veridevuzare defaults delete KEY\n"
        "       ardo-veridevuzare defaults export FILE.plist\n"
        "       ardo-veridevuzare defaults import FILE.plist\n"
        "\n"
        "read without a key prints every setting (the user's values over the defaults) as JSON.\n"
        "write without a type stores a string; -bool takes YES/NO, true/false or 1/0.\n"
        "delete removes the user's value, so the key reads its default again.\n"
        "export and import carry the pref, spref and user keys the application knows.\n"
        "read shows passwords as ********; export writes them, in a file only its owner may read.\n");
}

int DefaultsCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // This overload prints to the process's standard streams; the other one lets a caller supply
    // its own streams.
    return run(args, out, err);
}

int DefaultsCommand::run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.isEmpty())
        return refuse(err, QStringLiteral("missing the action (read, write, delete, export or import)"));
    const QString action = args.first();
    const QStringList rest = args.mid(1);
    using Action = int (*)(PreferenceStore &, const QStringList &, QTextStream &, QTextStream &);
    // Help and an unknown action return before the store is touched.
    Action handler = nullptr;
    if (action == QLatin1String("read"))
        handler = &DefaultsCommand::read;
    else if (action == QLatin1String("write"))
        handler = &DefaultsCommand::write;
    else if (action == QLatin1String("delete"))
        handler = &DefaultsCommand::remove;
    else if (action == QLatin1String("export"))
        handler = &DefaultsCommand::exportFile;
    else if (action == QLatin1String("import"))
        handler = &DefaultsCommand::importFile;
    else if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
        out << usage();
        return 0;
    } else {
        return refuse(err, QStringLiteral("unknown action '%1'").arg(action));
    }
    PreferenceStore &store = PreferenceStore::standard();
    // The factory defaults are registered before any handler runs, so read shows defaults and a
    // deleted key reads its default.
    PreferenceRegistration::setupFactoryDefaults(store);
    const int status = handler(store, rest, out, err);
    out.flush();
    err.flush();
    return status;
}

int DefaultsCommand::refuse(QTextStream &err, const QString &message)
{
    err << "ardo-veridevuzare defaults: " << message << "\n\n" << usage();
    err.flush();
    return kUsageError;
}

QString DefaultsCommand::format(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::Double:
        // Fifteen significant digits print 0.1 as "0.1" rather than its full binary expansion.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QVariantMap:
        // Maps and lists print as indented JSON, trimmed of the trailing newline.
        return QString::fromUtf8(QJsonDocument(toJson(value).toObject()).toJson(QJsonDocument::Indented)).trimmed();
    case QMetaType::QVariantList:
        return QString::fromUtf8(QJsonDocument(toJson(value).toArray()).toJson(QJsonDocument::Indented)).trimmed();
    default:
        // Other types go through the leaf conversion, so an int 5 prints as "5".
        return toJson(value).toVariant().toString();
    }
}

std::optional<QVariant> DefaultsCommand::parseValue(const QString &type, const QString &text)
{
    if (type == QLatin1String("-string"))
        return QVariant(text);
    if (type == QLatin1String("-bool")) {
        const QString t = text.toLower();
        // The comparison ignores case, so "Yes" and "TRUE" are accepted.
        if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1"))
            return QVariant(true);
        if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0"))
            return QVariant(false);
        return std::nullopt;
    }
    bool ok = false;
    if (type == QLatin1String("-int")) {
        // Surrounding spaces are trimmed, so " 42 " is accepted; "4.2" is refused.
        const qint64 v = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    if (type == QLatin1String("-float")) {
        const double v = text.trimmed().toDouble(&ok);
        // Infinite or NaN results are refused even when the text parses.
        return ok && qIsFinite(v) ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    return std::nullopt;
}

int DefaultsCommand::read(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.size() > 1)
        return refuse(err, QStringLiteral("read takes at most one key"));
    if (args.isEmpty()) {
        // Without a key, the whole dictionary, masked, prints as indented JSON.
        out << QString::fromUtf8(QJsonDocument(toJson(shown(store.dictionaryRepresentation())).toObject())
                                     .toJson(QJsonDocument::Indented));
        return 0;
    }
    const QString &key = args.first();
    // A key with no value answers 1 instead of printing an empty line.
    if (!store.hasValue(key)) {
        err << "ardo-veridevuzare defaults: the key '" << key << "' has no value\n";
        return kFailure;
    }
    out << format(shown(key, store.value(key))) << '\n';
    return 0;
}

int DefaultsCommand::write(PreferenceStore &store, const QStringList &args, QTextStream &, QTextStream &err)
{
    if (args.size() != 2 && args.size() != 3)
        return refuse(err, QStringLiteral("write takes a key, an optional type and a value"));
    const QString &key = args.first();
    // A key that starts with '-' is refused, so that "write -bool YES" is not read with the type
    // flag as the key.
    if (key.isEmpty() || key.startsWith(QLatin1Char('-')))
        return refuse(err, QStringLiteral("'%1' is no key name").arg(key));
    // With two arguments the value is stored as a string.
    const QString type = args.size() == 3 ? args.at(1) : QStringLiteral("-string");
    const QString &text = args.last();
    // The type is checked before parsing, so an unknown flag is a usage error (2) rather than an
    // invalid value.
    if (!QStringList{"-string", "-bool", "-int", "-float"}.contains(type))
        return refuse(err, QStringLiteral("unknown type '%1' (use -string, -bool, -int or -float)").arg(type));
    const std::optional<QVariant> value = parseValue(type, text);
    if (!value)
        return refuse(err, QStringLiteral("'%1' is not a valid %2 value").arg(text, type.mid(1)));
    store.setValue(key, *value);
    if (!store.synchronize()) {
        err << "ardo-veridevuzare defaults: could not save the preference file " << store.filePath() << '\n';
        return kFailure;
    }
    // The note goes to the error stream, and the exit status stays 0. The forced value is masked
    // like any printed value.
    if (PreferenceRegistration::forcedSettings().contains(key))
        err << "ardo-veridevuzare defaults: note: '" << key
            << "' is a forced setting; the next launch sets it back to "
            << format(shown(key, PreferenceRegistration::forcedSettings().value(key))) << '\n';
    return 0;
}

int DefaultsCommand::remove(PreferenceStore &store, const QStringList &args, QTextStream &, QTextStream &err)
{
    if (args.size() != 1)
        return refuse(err, QStringLiteral("delete takes one key"));
    const QString &key = args.first();
    // Only a value the user set can be deleted; a key that holds only a default answers 1.
    if (!store.hasUserValue(key)) {
        err << "ardo-veridevuzare defaults: the key '" << key << "' has no value of the user's to delete\n";
        return kFailure;
    }
    store.removeValue(key);
    if (!store.synchronize()) {
        err << "ardo-veridevuzare defaults: could not save the preference file " << store.filePath() << '\n';
        return kFailure;
    }
    return 0;
}

int DefaultsCommand::exportFile(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.size() != 1)
        return refuse(err, QStringLiteral("export takes one file name"));
    // An empty answer means failure. On success, the path actually written is printed.
    const QString written = SettingsFile::savePrefToFile(store, args.first());
    if (written.isEmpty()) {
        err << "ardo-veridevuzare defaults: could not write " << SettingsFile::exportPath(args.first())
            << "; check that its folder exists and is writable\n";
        return kFailure;
    }
    out << written << '\n';
    return 0;
}

int DefaultsCommand::importFile(PreferenceStore &store, const QStringList &args, QTextStream &, QTextStream &err)
{
    if (args.size() != 1)
        return refuse(err, QStringLiteral("import takes one file name"));
    QString problem;
    if (!SettingsFile::loadPrefFromFile(store, args.first(), &problem)) {
        err << "ardo-veridevuzare defaults: " << args.first() << " was not imported (" << problem
            << "); nothing changed\n";
        return kFailure;
    }
    // Only a successful import is saved to the preference file.
    if (!store.synchronize()) {
        err << "ardo-veridevuzare defaults: could not save the preference file " << store.filePath() << '\n';
        return kFailure;
    }
    return 0;
}
