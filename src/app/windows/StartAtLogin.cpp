/*
 * Keeps an XDG autostart desktop entry in step with the start-at-login setting. The constructor
 * listens to the store's valueChanged signal; each change of that one key reaches sync(), which
 * reads the boolean, calls apply() and logs either the outcome or the failure. When the setting is
 * on, apply() writes the text from entryText(), whose Exec line is built by quoteArgument(); when
 * it is off, apply() removes the file.
 */
#include "StartAtLogin.h"

#include "config/Preferences.h"
#include "platform/Log.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

StartAtLogin::StartAtLogin(PreferenceStore &store, const QString &program, QObject *parent)
    : QObject(parent)
    , fStore(store)
    , fProgram(program)
{
    // Queued, so sync() runs from the event loop after the store's change call has returned, not
    // inside the emit.
    connect(&store, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == PrefKey::prefStartAtLogin)
            sync();
    }, Qt::QueuedConnection);
}

QString StartAtLogin::entryPath()
{
    // A relative XDG_CONFIG_HOME is ignored just like an unset one: "cfg" falls back to
    // $HOME/.config.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart/") + QLatin1String(kEntryName));
}

QString StartAtLogin::quoteArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    // An empty argument never counts as plain, so it comes out as a pair of double quotes.
    bool plain = !argument.isEmpty();
    for (const QChar c : argument)
        plain = plain && !reserved.contains(c);
    if (plain)
        return argument;
    QString quoted;
    for (const QChar c : argument) {
        // Example: a$b has no plain form; this loop gives a\$b, the doubling below turns it into
        // a\\$b, and the result is "a\\$b" with its quotes.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Inside the key's value a backslash is itself escaped once more, and a
    // "%" would be a field code.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString StartAtLogin::entryText(const QString &program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Ardo-VeriDevuzare\n"
                          "Comment=Uploads the event's finished pictures\n"
                          "Exec=%1\n"
                          "Icon=ardo-veridevuzare\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoteArgument(program));
}

QString StartAtLogin::apply(bool on) const
{
    const QString path = entryPath();
    // Off: a file that is already missing counts as success; only a failed remove is reported.
    if (!on) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return QStringLiteral("cannot remove %1").arg(path);
        return QString();
    }
    // mkpath also creates missing parents, and it succeeds when the directory already exists.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QStringLiteral("cannot create %1").arg(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(fProgram).toUtf8()) < 0 || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

void StartAtLogin::sync() const
{
    const bool on = fStore.boolValue(PrefKey::prefStartAtLogin);
    const QString problem = apply(on);
    // An empty answer from apply() means success.
    if (problem.isEmpty())
        Log::inside("StartAtLogin", "sync", on ? QStringLiteral(" autostart entry at [%1]").arg(entryPath())
                                               : QStringLiteral(" no autostart entry"));
    else
        Log::inside("StartAtLogin", "sync", QStringLiteral(" FAILED: %1").arg(problem));
}
