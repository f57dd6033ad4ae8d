#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

// Collects what the process writes to its error output (where every log line
// goes, and where a daily log falls back to) while it lives; the text is
// passed on to the real error output when the capture ends.
class ErrorOutputCapture
{
public:
    ErrorOutputCapture();
    ~ErrorOutputCapture();
    ErrorOutputCapture(const ErrorOutputCapture &) = delete;
    ErrorOutputCapture &operator=(const ErrorOutputCapture &) = delete;

    // What was written so far (the capture goes on).
    QString text() const;
    // The lines that contain needle.
    int countLines(const QString &needle) const;

private:
    QTemporaryFile fFile;
    int fSaved = -1;
};
