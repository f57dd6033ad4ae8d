#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class PreferenceStore;

// One folder setting in the settings window: its path (red when the folder
// is not valid, black when it is), a Choose button, and beside it the reason
// a choice was refused. A folder the cycle writes to (source, mirror) must
// be writable and apart from the other one; a search folder must be readable.
class FolderField : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Source, Mirror, Search };

    struct Setup {
        Kind kind = Kind::Search;
        QString key;          // the folder's preference key
        QString validityKey;  // its validity flag; empty: colour from the folder itself
        QString otherKey;     // source and mirror: the other role's key
        QString panelMessage; // what the folder panel asks
    };

    // Asks the operator for a folder (message, starting folder); an empty
    // answer is a cancel. The window uses a folder panel; tests answer directly.
    using Asker = std::function<QString(const QString &message, const QString &start)>;
    // Whether a choice must be refused now (a cycle runs), and the alert then.
    using Guard = std::function<bool()>;

    FolderField(const Setup &setup, PreferenceStore &store, QWidget *parent = nullptr);

    void setAsker(Asker asker) { fAsker = std::move(asker); }
    void setGuard(Guard guard) { fGuard = std::move(guard); }

    // The Choose button's action.
    void ibClickedOnChange();
    // Stores path when it passes the rule; otherwise shows why beside the
    // field and changes nothing. Answers whether it was stored.
    bool applyChoice(const QString &path);
    // Sets the validity flag from the folder as it is now.
    void refreshValidity();

    QLineEdit *pathField() const { return fPath; }
    QLabel *reasonLabel() const { return fReason; }
    QPushButton *chooseButton() const { return fChoose; }
    bool isShownValid() const;

signals:
    // A choice refused because a cycle runs.
    void refusedWhileRunning();

private:
    void showPath();
    void showValidity();
    QString currentPath() const;

    Setup fSetup;
    PreferenceStore &fStore;
    QLineEdit *fPath;
    QPushButton *fChoose;
    QLabel *fReason;
    Asker fAsker;
    Guard fGuard;
};
