/*
 * Builds the folders tab: two FolderField rows for the source and mirror roles, a note about where
 * refused pictures go, and a Cleanup group whose switches and day count are bound to preference
 * keys through SettingsForm. Each FolderField is given the other role's key, so source and mirror
 * can be checked against one another. The two fields are kept in fSource and fMirror for the
 * header's accessors.
 */
#include "FoldersTab.h"

#include "app/windows/FolderField.h"
#include "app/windows/SettingsForm.h"
#include "config/Preferences.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

FoldersTab::FoldersTab(PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *folders = new QFormLayout;
    // WrapLongRows puts a long folder field below its label instead of widening the tab.
    folders->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // The source and mirror setups are built the same way: each names its own key and validity
    // flag, and the other role's key as otherKey.
    fSource = new FolderField({FolderField::Kind::Source, PrefKey::prefLocalSourceUploadFolder,
                               PrefKey::prefIsValidLocalSourceUploadFolder, PrefKey::prefLocalMasterMirrorSiteFolder,
                               QStringLiteral("Please Select Your LOCAL SOURCE (To Be Uploaded) Folder")},
                              store, this);
    fMirror = new FolderField({FolderField::Kind::Mirror, PrefKey::prefLocalMasterMirrorSiteFolder,
                               PrefKey::prefIsValidLocalMasterMirrorSiteFolder, PrefKey::prefLocalSourceUploadFolder,
                               QStringLiteral("Please Select Your LOCAL MIRROR Site (Upload Completed) Folder")},
                              store, this);
    folders->addRow(QStringLiteral("Source (to be uploaded):"), fSource);
    folders->addRow(QStringLiteral("Mirror (upload completed):"), fMirror);
    auto *note = new QLabel(QStringLiteral("Pictures that the services refuse go to \"Problem Folder\" beside the mirror folder."), this);
    note->setWordWrap(true);
    folders->addRow(note);
    layout->addLayout(folders);

    auto *cleanup = new QGroupBox(QStringLiteral("Cleanup"), this);
    auto *form = new QFormLayout(cleanup);
    SettingsForm::addSwitch(form, store, PrefKey::prefDeleteEmptyFtpFolders,
                            QStringLiteral("Delete empty folders of the source folder at quit"));
    SettingsForm::addSwitch(form, store, PrefKey::prefDoUseDeleteOldPhotos,
                            QStringLiteral("Delete old photos from the mirror folder at launch"));
    SettingsForm::addNumber(form, store, PrefKey::prefDaysOldBeforeDeleting, QStringLiteral("Older than:"),
                            QStringLiteral(" days"), 0, 3650);
    layout->addWidget(cleanup);
    // The stretch keeps the rows at the top when the window grows taller.
    layout->addStretch(1);
}
