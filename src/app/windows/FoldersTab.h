#pragma once

#include <QWidget>

class FolderField;
class PreferenceStore;

// The source and mirror folders, and what is cleaned up in them.
class FoldersTab : public QWidget
{
    Q_OBJECT
public:
    explicit FoldersTab(PreferenceStore &store, QWidget *parent = nullptr);

    FolderField *sourceField() const { return fSource; }
    FolderField *mirrorField() const { return fMirror; }

private:
    FolderField *fSource;
    FolderField *fMirror;
};
