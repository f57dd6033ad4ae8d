#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QFile;
class QIODevice;
class QObject;
class MultipartBodyDevice;

// A multipart/form-data body for the upload and order services. Every body
// uses the same fixed boundary; it opens with a boundary line, every part is
// closed by its own boundary line, and the closing delimiter ("--" after the
// boundary) is never written: the services have always been sent bodies that
// end with the boundary line of the last part. The order services' bodies
// are the exception: closeWithFinalDelimiter() ends them properly.
//
// The body is kept as a list of segments: literal bytes, or a file opened
// when it was appended whose size is fixed at that moment. data() assembles
// the bytes in memory; createDevice() streams the very same bytes from the
// files, so that a movie of several gigabytes never has to fit in memory.
// Holding the files open means a file removed after it was appended is still
// sent whole; a file that shrinks fails the body instead of sending a
// truncated picture.
//
// The boundary is fixed, and the bytes go as they are, so a text, a name or
// a file holding the delimiter (CR LF, "--", the boundary) would end its part
// early and add parts of its own. A text or name holding it is not appended:
// problem() then says why the body must not be sent. A file's bytes are
// checked as they are streamed (MultipartBodyDevice).
class MultipartBody
{
public:
    struct Segment {
        QByteArray bytes;
        std::shared_ptr<QFile> file; // set for file contents
        qint64 fileSize = 0;
        QString filePath;
    };

    static QString getBoundaryString();
    // The request's "Content-Type" header value announcing this body.
    static QByteArray contentTypeHeaderValue();
    // The content-type line of a file part, chosen by the path's extension.
    static QByteArray contentTypeLineForFile(const QString &path);
    // CR LF, "--" and the boundary: what ends a part.
    static QByteArray delimiter();
    // Whether bytes that follow a line break in the body would hold the
    // delimiter (also one formed with that line break).
    static bool holdsDelimiter(const QByteArray &bytes);

    void appendBoundary();
    // Ends the body with the closing delimiter ("--" after the boundary), as
    // the order services' bodies end: the boundary line the last part wrote
    // becomes the closing delimiter line.
    void closeWithFinalDelimiter();
    // A text field: value is text (sent as UTF-8) or raw bytes. NO, and
    // nothing written, when the value or the name is absent.
    bool appendData(const QVariant &value, const QString &name);
    // A document part with a fixed file name and the given content type.
    bool appendData(const QByteArray &value, const QString &name, const QString &dataType);
    // A file part under the field name. NO, and nothing written, when the
    // path or the name is absent or nothing exists at the path. A file that
    // cannot be opened is sent as an empty part.
    bool appendImageData2(const QString &path, const QString &key);

    // Why the body must not be sent (a value or name that would add parts
    // of its own); empty when it may.
    QString problem() const { return fProblem; }

    qint64 size() const;
    bool isEmpty() const { return fSegments.isEmpty(); }
    const QList<Segment> &segments() const { return fSegments; }

    // The whole body in memory; nothing when a file no longer delivers the
    // bytes it had when it was appended.
    std::optional<QByteArray> data() const;
    // A sequential device that reads the body part by part, opened for reading.
    MultipartBodyDevice *createDevice(QObject *parent = nullptr) const;

private:
    void appendBytes(const QByteArray &bytes);
    // False, and the problem noted, when a name or value would break the form.
    bool isSafePart(const QString &name, const QByteArray &value, const QString &fileName = QString());

    QList<Segment> fSegments;
    QString fProblem;
};
