#pragma once

#include <QString>

// What the log banner says about the machine: the hardware model the
// firmware reports, the machine architecture, and the name and version of
// the running system. Read from the file system below a root folder ("/"
// normally; tests hand in a folder of their own).
class SystemInfo
{
public:
    explicit SystemInfo(const QString &root = QStringLiteral("/"));

    // The firmware's product name (DMI), trimmed; "unknown" when it cannot be
    // read or is blank (virtual machines and boards often leave it empty).
    QString hardwareModel() const;
    // The machine architecture as the kernel names it ("x86_64", "aarch64").
    static QString machineArchitecture();
    // NAME and VERSION (else VERSION_ID) of os-release ("/etc/os-release",
    // else "/usr/lib/os-release"); empty when missing.
    QString systemName() const;
    QString systemVersion() const;

    // The value of one os-release key, quotes and escapes removed; empty when
    // missing.
    QString osReleaseValue(const QString &key) const;
    // One line of os-release parsed as KEY=value; false for comments, blank
    // and malformed lines.
    static bool parseOsReleaseLine(const QString &line, QString *key, QString *value);

private:
    QString readSmallFile(const QString &relativePath) const;

    QString fRoot;
};
