/*
 * Builds the settings page of one order check, taking every preference key from the Check value so
 * the hi-res and download pages share one layout. The check's switch sits above a group box that
 * holds the interval, the search method, the search folders and the event filter. The group's
 * enabled state follows the stored switch value through applySwitch. The folder fields are kept in
 * a list so the panel can refresh their validity when the page is shown.
 */
#include "OrdersTab.h"

#include "app/windows/FolderField.h"
#include "app/windows/PreferenceBinding.h"
#include "app/windows/SettingsForm.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

OrdersTab::OrdersTab(Check check, PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
    , fStore(store)
{
    // Every key below is picked by this flag; Downloads takes the keys that end in DD.
    const bool hiRes = check == Check::HiRes;
    fSwitchKey = hiRes ? QString(PrefKey::prefDoCheckOrders) : QString(PrefKey::prefDoCheckOrdersDD);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QFormLayout;
    layout->addLayout(top);
    // The switch goes in the top form, outside fGroup, so it stays usable while the group is
    // disabled.
    fSwitch = SettingsForm::addSwitch(top, store, fSwitchKey,
                                      hiRes ? QStringLiteral("Check for hi-res orders")
                                            : QStringLiteral("Check for digital-download orders"));
    fSwitch->setToolTip(QStringLiteral("Takes effect at the next launch when switched on"));

    // fGroup must exist before addFolder runs, since each folder field is parented to it.
    fGroup = new QGroupBox(this);
    fGroup->setObjectName(QStringLiteral("nsbox1"));
    auto *form = new QFormLayout(fGroup);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // Stored in minutes from 0 to 1440 (one day), with one decimal place.
    SettingsForm::addNumber(form, store, hiRes ? QString(PrefKey::prefMinutesForCheckOrders) : QString(PrefKey::prefMinutesForCheckOrdersDD),
                            QStringLiteral("Check every:"), QStringLiteral(" minutes"), 0, 24 * 60, 1);
    auto *method = new QComboBox(fGroup);
    // The key doubles as the object name, and the binding reads it back from there; the stored
    // integer is the index into the four choices below.
    method->setObjectName(hiRes ? QString(PrefKey::prefSearchPathMethodTag) : QString(PrefKey::prefSearchPathMethodTagDD));
    method->addItems({QStringLiteral("Nowhere"), QStringLiteral("The original path"), QStringLiteral("The search folders"),
                      QStringLiteral("The original path, then the search folders")});
    PreferenceBinding::bindIndex(method, store, method->objectName());
    form->addRow(QStringLiteral("Look for the files in:"), method);
    if (hiRes) {
        form->addRow(QStringLiteral("Search folder:"),
                     addFolder(PrefKey::prefNoxHiResAlternatePath1, PrefKey::prefIsValidNoxHiResAlternatePath1,
                               QStringLiteral("Please Select the Folder to Search for Hi-Res Photos")));
    } else {
        form->addRow(QStringLiteral("Search folder:"),
                     addFolder(PrefKey::prefNoxHiResAlternatePath1DD, PrefKey::prefIsValidNoxHiResAlternatePath1DD,
                               QStringLiteral("Please Select the Folder to Search for Ordered Photos")));
        // Only the download check has a second folder, and it passes no validity key.
        form->addRow(QStringLiteral("Second folder:"),
                     addFolder(PrefKey::prefNoxHiResAlternatePath0DD, QString(),
                               QStringLiteral("Please Select a Second Folder to Search for Ordered Photos")));
    }
    SettingsForm::addSwitch(form, store, hiRes ? QString(PrefKey::prefSearchOnlyIfEventIdMatches) : QString(PrefKey::prefSearchOnlyIfEventIdMatchesDD),
                            QStringLiteral("Only orders of the current event"));
    layout->addWidget(fGroup);
    layout->addStretch(1);

    // Queued, so a switch change made on any thread reaches the group on this widget's thread.
    connect(&store, &PreferenceStore::valueChanged, this, [this](const QString &changed) {
        if (changed == fSwitchKey)
            applySwitch();
    }, Qt::QueuedConnection);
    applySwitch();
}

FolderField *OrdersTab::addFolder(const QString &key, const QString &validityKey, const QString &message)
{
    // Each field is of the Search kind and lives in fGroup, so it is disabled together with the
    // group.
    auto *field = new FolderField({FolderField::Kind::Search, key, validityKey, QString(), message}, fStore, fGroup);
    fFolders << field;
    return field;
}

void OrdersTab::applySwitch()
{
    // Reads the stored value rather than the checkbox, so the group also follows changes made
    // elsewhere.
    fGroup->setEnabled(fStore.boolValue(fSwitchKey));
}
