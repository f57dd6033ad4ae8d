#pragma once

#include <QWidget>

class LoginSetEditor;
class PreferenceStore;

// The four login sets, one sub-tab each: set 1 for the Nox service (and the
// order checks), sets 2 to 4 for the FQ5 service.
class LoginsTab : public QWidget
{
    Q_OBJECT
public:
    explicit LoginsTab(PreferenceStore &store, QWidget *parent = nullptr);

    LoginSetEditor *editor(int set) const { return fEditors.value(set - 1); }

private:
    QList<LoginSetEditor *> fEditors;
};
