#pragma once

#include <QDialog>

#include <functional>

class FoldersTab;
class LoginsTab;
class OrdersTab;
class PreferenceStore;
class QLabel;
class QPushButton;
class QTabWidget;
class ServiceTab;

// The settings window (also the login panel at launch): the tabs of the
// settings, each control bound to its key and applied at once; the lock that
// guards them; export and import of settings files; the revert to the
// factory values; and Save, which checks the folders before it closes.
class SettingsPanel : public QDialog
{
    Q_OBJECT
public:
    // Tab identifiers.
    static constexpr const char *kLoginsTab = "5";
    static constexpr const char *kFoldersTab = "2";
    static constexpr const char *kStationTab = "4";
    static constexpr const char *kHiResTab = "3";
    static constexpr const char *kDownloadsTab = "6";
    static constexpr const char *kServiceTab = "7";

    explicit SettingsPanel(PreferenceStore &store, QWidget *parent = nullptr);

    // Save checks the folders with this (the cycle's folder validation) and,
    // when they are valid, calls the saved action (the current login is read
    // again).
    void setSaveActions(std::function<bool()> validateFolders, std::function<void()> saved);
    // Folder choices are refused while this answers true (a cycle runs).
    void setCycleRunningTest(std::function<bool()> running);
    // Where the export and import file panels are answered (tests answer directly).
    void setFileAskers(std::function<QString()> savePath, std::function<QString()> openPath);

    // --- actions ------------------------------------------------------------
    void ibClickedOnLockIcon(bool unlocked);
    void forceLockedIcon(bool unlocked);
    bool isUnlocked() const;
    // Answers whether the panel closed.
    bool saveLoginInfo();
    void ibSavePrefToFile();
    void ibLoadPrefFromFile();
    // The export and import themselves; answer the path written or whether
    // the file was loaded. The outcome is shown in the message line.
    QString exportTo(const QString &path);
    bool importFrom(const QString &path);
    void revertToFactoryValues();
    void selectTab(const QString &identifier);

    // --- parts (tests, screenshots) -----------------------------------------
    QTabWidget *tabs() const { return fTabs; }
    LoginsTab *loginsTab() const { return fLogins; }
    FoldersTab *foldersTab() const { return fFolders; }
    OrdersTab *hiResTab() const { return fHiRes; }
    OrdersTab *downloadsTab() const { return fDownloads; }
    ServiceTab *serviceTab() const { return fService; }
    QPushButton *lockButton() const { return fLock; }
    QString message() const;
    bool isMessageError() const;

signals:
    // The panel was closed (the cycle may resume after a pause for it).
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildButtons();
    void addTab(QWidget *page, const char *identifier, const QString &title);
    void onTabChanged(int index);
    void showMessage(const QString &text, bool isError);
    void alertWhileRunning();

    PreferenceStore &fStore;
    QTabWidget *fTabs;
    LoginsTab *fLogins;
    FoldersTab *fFolders;
    OrdersTab *fHiRes;
    OrdersTab *fDownloads;
    ServiceTab *fService;
    QPushButton *fLock;
    QLabel *fMessage;
    std::function<bool()> fValidateFolders;
    std::function<void()> fSaved;
    std::function<QString()> fSavePath;
    std::function<QString()> fOpenPath;
};
