#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

// Collects what the process writes to its error output (where every log line
// goes) while it lives, and passes it on afterwards so that a failing test
// still shows it.
class ErrorOutputCapture
{
public:
    ErrorOutputCapture();
    ~ErrorOutputCapture();
    ErrorOutputCapture(const ErrorOutputCapture &) = delete;
    ErrorOutputCapture &operator=(const ErrorOutputCapture &) = delete;

    // Ends the capture (on the first call) and answers what was written.
    QString text();

private:
    QTemporaryFile fFile;
    int fSaved = -1;
    QByteArray fBytes;
};
