#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class PreferenceStore;

// The fields of one login set (account, password or code, event name, and
// for sets 2 to 4 the ignore-e-mail switch), each bound to its key. Beside
// the fields the value transformers show what the service will see: the
// account's address (set 1), the account in brackets so stray blanks show,
// and the event name in capitals. With the "upload.fq5" fuse action set 1
// takes a code instead of a password, typed through the code formatter.
class LoginSetEditor : public QWidget
{
    Q_OBJECT
public:
    LoginSetEditor(int set, PreferenceStore &store, QWidget *parent = nullptr);

    int set() const { return fSet; }
    QLineEdit *accountField() const { return fAccount; }
    QLineEdit *passwordField() const { return fPassword; }
    QLineEdit *codeField() const { return fCode; }
    QLineEdit *eventNameField() const { return fEventName; }
    QCheckBox *ignoreEmailBox() const { return fIgnoreEmail; }
    QLabel *addressLabel() const { return fAddress; }
    QLabel *accountShownLabel() const { return fAccountShown; }
    QLabel *eventNameShownLabel() const { return fEventNameShown; }

    // The code field in the password field's place when the fuse action is
    // "upload.fq5" (set 1 only).
    void applyFuseAction(const QString &fuseAction);
    // Password fields show their text when "prefRevealSecureTextField" is YES.
    void applyReveal(bool reveal);

private:
    void showTransformed();

    int fSet;
    PreferenceStore &fStore;
    QLineEdit *fAccount;
    QLineEdit *fPassword;
    QLineEdit *fCode = nullptr;
    QLineEdit *fEventName;
    QCheckBox *fIgnoreEmail = nullptr;
    QLabel *fAddress = nullptr;
    QLabel *fAccountShown;
    QLabel *fEventNameShown;
};
