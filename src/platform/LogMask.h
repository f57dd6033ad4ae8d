#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QVariant>

// What a log line may show of the values it names. Passwords never reach the
// log: a value under a secret name (a password, the login code, the access
// value) is shown as kMask, in dictionaries as in URL queries. Values are
// walked to a bounded depth, so that no value can take the logging down.
class LogMask
{
public:
    LogMask() = delete;

    static constexpr const char *kMask = "********";
    // Dictionaries and lists deeper than this show as "..." in a log line.
    static constexpr int kMaxDepth = 128;

    // Names whose values are credentials: any name holding "password" or
    // "passwd", and the fields "code" and "keypw" (ignoring case).
    static bool isSecretKey(QStringView key);

    // The value as a log line shows it under this name.
    static QString value(const QString &key, const QVariant &value);
    // A value of any kind on one line; secret entries of dictionaries masked.
    static QString describe(const QVariant &value);
    // The address with the values of secret query items masked.
    static QString url(const QUrl &url);
    // Free text (an error description, a status line) with every secret
    // "name=value" pair of a query masked.
    static QString text(const QString &text);
    // The same, and every occurrence of these values (as given and
    // percent-encoded) masked too: the passwords of an exchange.
    static QString text(const QString &text, const QStringList &secrets);

private:
    static QString describe(const QVariant &value, int depth);
};
