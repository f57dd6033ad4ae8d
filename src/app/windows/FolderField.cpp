/*
 * A settings row for one folder preference: a read-only path, a Choose... button and a hidden red
 * reason line. A choice goes through FolderChoiceRule, and only an accepted one is written to the
 * store, with its validity key set true; the field then redraws itself from the store. Changes to
 * the key or the validity key made elsewhere reach it through the store's valueChanged signal,
 * queued.
 */
#include "FolderField.h"

#include "app/windows/FolderChoiceRule.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
bool isFolder(const QString &path)
{
    // An empty path counts as no folder without touching the file system.
    return !path.isEmpty() && QFileInfo(path).isDir();
}
} // namespace

FolderField::FolderField(const Setup &setup, PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
    , fSetup(setup)
    , fStore(store)
    , fPath(new QLineEdit(this))
    , fChoose(new QPushButton(QStringLiteral("Choose..."), this))
    , fReason(new QLabel(this))
{
    setObjectName(setup.key);
    fPath->setObjectName(QStringLiteral("pathField"));
    fPath->setReadOnly(true);
    fChoose->setObjectName(QStringLiteral("chooseButton"));
    fReason->setObjectName(QStringLiteral("reasonLabel"));
    fReason->setWordWrap(true);
    fReason->setTextFormat(Qt::PlainText);
    fReason->setStyleSheet(QStringLiteral("color: #c00000;"));
    // The Ignored horizontal policy lets a long reason wrap instead of widening the row.
    fReason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fReason->hide();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(fPath, 0, 0);
    grid->addWidget(fChoose, 0, 1);
    grid->addWidget(fReason, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    // Held in fAsker and called by ibClickedOnChange; ShowDirsOnly lists folders alone.
    fAsker = [this](const QString &message, const QString &start) {
        return QFileDialog::getExistingDirectory(this, message, start, QFileDialog::ShowDirsOnly);
    };
    connect(fChoose, &QPushButton::clicked, this, &FolderField::ibClickedOnChange);
    connect(&store, &PreferenceStore::valueChanged, this, [this](const QString &changed) {
        if (changed == fSetup.key)
            showPath();
        if (changed == fSetup.key || changed == fSetup.validityKey)
            showValidity();
    }, Qt::QueuedConnection);
    showPath();
    showValidity();
}

QString FolderField::currentPath() const
{
    return Preferences::expandTilde(fStore.stringValue(fSetup.key));
}

void FolderField::ibClickedOnChange()
{
    // While fGuard answers true, the dialog never opens and refusedWhileRunning is emitted.
    if (fGuard && fGuard()) {
        emit refusedWhileRunning();
        return;
    }
    const QString chosen = fAsker(fSetup.panelMessage, currentPath());
    // An empty answer, as from a cancelled dialog, leaves everything as it was.
    if (!chosen.isEmpty())
        applyChoice(chosen);
}

bool FolderField::applyChoice(const QString &path)
{
    const QString other = fSetup.otherKey.isEmpty() ? QString() : Preferences::expandTilde(fStore.stringValue(fSetup.otherKey));
    // Search folders are only checked for existence and reading; the other kinds are also checked
    // against the other role's folder, read from otherKey.
    const QString reason = fSetup.kind == Kind::Search ? FolderChoiceRule::refusalForSearchFolder(path)
                                                       : FolderChoiceRule::refusal(path, other);
    if (!reason.isEmpty()) {
        // The reason stays shown until a later choice is accepted, and the stored path is not
        // touched.
        fReason->setText(QStringLiteral("Not changed: %1").arg(reason));
        fReason->show();
        return false;
    }
    fReason->hide();
    // Stored as an absolute path, so a relative answer from the asker does not depend on the
    // working directory.
    fStore.setValue(fSetup.key, QFileInfo(path).absoluteFilePath());
    if (!fSetup.validityKey.isEmpty())
        fStore.setValue(fSetup.validityKey, true);
    showPath();
    showValidity();
    return true;
}

void FolderField::refreshValidity()
{
    // Rechecks the folder on disk and stores the result, so a folder removed since it was chosen
    // now shows as invalid.
    if (!fSetup.validityKey.isEmpty())
        fStore.setValue(fSetup.validityKey, isFolder(currentPath()));
    showValidity();
}

void FolderField::showPath()
{
    const QString path = fStore.stringValue(fSetup.key);
    fPath->setText(path);
    fPath->setToolTip(path);
    // The end of the path (the folder's own name) is what tells folders apart.
    fPath->setCursorPosition(path.size());
}

void FolderField::showValidity()
{
    // Without a validity key the disk is checked each time; with one, the stored flag is used as
    // is, as applyChoice and refreshValidity keep it.
    const bool valid = fSetup.validityKey.isEmpty() ? isFolder(currentPath()) : fStore.boolValue(fSetup.validityKey);
    // isValid is kept on the line edit, so isShownValid reads exactly what is drawn.
    fPath->setProperty("isValid", valid);
    fPath->setStyleSheet(valid ? QStringLiteral("color: palette(text);") : QStringLiteral("color: #c00000;"));
}

bool FolderField::isShownValid() const
{
    return fPath->property("isValid").toBool();
}
