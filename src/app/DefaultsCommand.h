#pragma once

#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <optional>

class PreferenceStore;

// "ardo-veridevuzare defaults ...": reads and changes the settings the way the
// application sees them (the user's values over the registered defaults), and
// saves or loads settings files. The settings layers are registered first,
// exactly as a launch does.
class DefaultsCommand
{
public:
    DefaultsCommand() = delete;

    static constexpr const char *kSynopsis = "defaults read|write|delete|export|import ...";
    static constexpr const char *kSummary = "show or change the settings, save or load a settings file";

    static int run(const QStringList &args);
    static int run(const QStringList &args, QTextStream &out, QTextStream &err);

    static QString usage();

    // A value as "defaults read" prints it: strings bare, booleans YES/NO,
    // numbers plainly, arrays and dictionaries as indented JSON.
    static QString format(const QVariant &value);
    // The typed value of "defaults write"; nothing when text does not fit type.
    static std::optional<QVariant> parseValue(const QString &type, const QString &text);

private:
    static int read(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err);
    static int write(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err);
    static int remove(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err);
    static int exportFile(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err);
    static int importFile(PreferenceStore &store, const QStringList &args, QTextStream &out, QTextStream &err);
    static int refuse(QTextStream &err, const QString &message);
};
