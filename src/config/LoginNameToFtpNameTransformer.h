#pragma once

#include <QString>
#include <QVariant>

// Shows beside the login-name field the address at which the account's
// pictures appear, so the operator sees at once whether the name is right.
// One-way: a shown address is never turned back into a name.
class LoginNameToFtpNameTransformer
{
public:
    static constexpr const char *kName = "LoginNameToFtpName";
    static constexpr const char *kSiteUnknown = "<Site Unknown - Please Fill In Your Login Name Below...>";
    static constexpr const char *kEnterLoginName = "Please Enter Your Login Name...";

    static bool allowsReverseTransformation() { return false; }

    // The fuse action is read from the settings ("prefNoxFuseAction").
    QVariant transformedValue(const QVariant &value) const;
    QString transformedValue(const QVariant &value, const QString &fuseAction) const;

    // Hosts taken from the deployment's service addresses: the FQ5 picture
    // host (the FQ5 service's host), and the FQ5 and Nox domains (their hosts
    // without the first label).
    static QString fq5PictureHost();
    static QString fq5Domain();
    static QString noxDomain();
    static QString domainOfHost(const QString &host);

    // No value at all: an invalid variant or a null string (an absent setting).
    static bool isNothing(const QVariant &value);

private:
    static QString hostOf(const char *deploymentKey);
};
