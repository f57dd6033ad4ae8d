#pragma once

#include <QWidget>

class FolderField;
class PreferenceStore;
class QCheckBox;
class QGroupBox;

// The settings of one order check (hi-res orders, or digital downloads):
// its switch, and the group of its settings that the switch enables.
class OrdersTab : public QWidget
{
    Q_OBJECT
public:
    enum class Check { HiRes, Downloads };

    OrdersTab(Check check, PreferenceStore &store, QWidget *parent = nullptr);

    QCheckBox *orderSwitch() const { return fSwitch; }
    QGroupBox *group() const { return fGroup; }
    QList<FolderField *> folderFields() const { return fFolders; }
    // The group follows the switch (also after the lock enabled everything).
    void applySwitch();

private:
    FolderField *addFolder(const QString &key, const QString &validityKey, const QString &message);

    PreferenceStore &fStore;
    QString fSwitchKey;
    QCheckBox *fSwitch;
    QGroupBox *fGroup;
    QList<FolderField *> fFolders;
};
