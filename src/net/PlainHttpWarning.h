#pragma once

#include <QStringList>
#include <QUrl>

// Passwords and the access value travel with every upload. When they go
// over plain HTTP to an address that is not this machine, anyone on the way
// can read them: the log (and the console) say so, once per launch. The
// addresses themselves stay the deployment's choice.
class PlainHttpWarning
{
public:
    PlainHttpWarning() = delete;

    // Whether a request to url carrying these secrets (empty ones do not
    // count) travels readable to another machine.
    static bool applies(const QUrl &url, const QStringList &secrets);
    // Logs the warning for the first request of this launch it applies to;
    // answers whether it did.
    static bool noteRequest(const QUrl &url, const QStringList &secrets);
    // Forgets that the warning was given (tests).
    static void reset();
};
