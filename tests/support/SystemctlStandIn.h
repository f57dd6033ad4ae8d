#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A `systemctl` on the PATH of this process (and of the processes it
// starts) that records its calls instead of talking to systemd, so that the
// bundle's launch-agent scripts can be run anywhere. Restores the PATH when
// it goes.
class SystemctlStandIn
{
public:
    SystemctlStandIn();
    ~SystemctlStandIn();

    bool isValid() const { return fValid; }
    // Fail as systemctl does where no systemd user manager runs.
    void setNoUserManager(bool none);
    // The calls so far, one "arg arg..." line each; clear() forgets them.
    QStringList calls() const;
    void clear();
    // The same stand-in for a program the test starts with its own environment.
    void addTo(QProcessEnvironment &environment) const;

private:
    QTemporaryDir fDir;
    QByteArray fOldPath;
    bool fValid = false;
};
