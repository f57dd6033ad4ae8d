/*
 * Builds the logins tab: one LoginSetEditor for each set from 1 to 4, each in its own sub-tab,
 * plus the show-passwords switch bound to the reveal key.
 */
#include "LoginsTab.h"

#include "app/windows/LoginSetEditor.h"
#include "app/windows/SettingsForm.h"
#include "config/Preferences.h"

#include <QFormLayout>
#include <QTabWidget>
#include <QVBoxLayout>

LoginsTab::LoginsTab(PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *sets = new QTabWidget(this);
    sets->setObjectName(QStringLiteral("loginssubtabbar"));
    const QStringList titles{QStringLiteral("1: Nox"), QStringLiteral("2: FQ5"), QStringLiteral("3: FQ5 (fq5-2)"),
                             QStringLiteral("4: FQ5 (fq5-3)")};
    for (int set = 1; set <= 4; ++set) {
        auto *editor = new LoginSetEditor(set, store, sets);
        // fEditors is filled in set order, so editor(n) finds set n at index n-1, and value()
        // gives null for a set out of range.
        fEditors << editor;
        sets->addTab(editor, titles.at(set - 1));
    }
    layout->addWidget(sets);
    auto *options = new QFormLayout;
    layout->addLayout(options);
    SettingsForm::addSwitch(options, store, PrefKey::prefRevealSecureTextField, QStringLiteral("Show passwords"));
}
