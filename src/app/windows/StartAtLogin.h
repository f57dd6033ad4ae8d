#pragma once

#include <QObject>
#include <QString>

class PreferenceStore;

// The "start at login" choice ("prefStartAtLogin", off unless chosen): an
// XDG autostart entry of the desktop session that starts this program, kept
// in step with the setting for as long as an instance lives.
class StartAtLogin : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kEntryName = "ardo-veridevuzare.desktop";

    // program: the executable the entry starts.
    StartAtLogin(PreferenceStore &store, const QString &program, QObject *parent = nullptr);

    // $XDG_CONFIG_HOME/autostart/ardo-veridevuzare.desktop (~/.config when unset).
    static QString entryPath();
    static QString entryText(const QString &program);
    // A program path as one argument of the entry's Exec line.
    static QString quoteArgument(const QString &argument);

    // Writes or removes the entry; answers an empty string or why it failed.
    QString apply(bool on) const;
    // The entry as the setting says (at launch and on every change).
    void sync() const;

private:
    PreferenceStore &fStore;
    QString fProgram;
};
