/*
 * Builds a multipart/form-data body as a list of segments, where consecutive literal bytes merge
 * into one segment and each file part adds a segment holding the open file and its size at append
 * time. Each append first passes its name, file name and value through isSafePart(); a rejected
 * part writes nothing and leaves its reason in fProblem. size() sums the segment sizes without
 * reading any file. data() drains the same device that createDevice() hands out, so the in-memory
 * and streamed bodies are the same bytes.
 */
#include "MultipartBody.h"

#include "MultipartBodyDevice.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

namespace {
const char kBoundary[] = "0xKhTmLbOuNdArY";
const char kXmlDocumentFileName[] = "dummyfilename.jpg";

QByteArray boundaryLine()
{
    // Every appended part is followed by this line, which ends that part and opens the next one.
    return QByteArrayLiteral("\r\n--") + kBoundary + QByteArrayLiteral("\r\n");
}
} // namespace

QString MultipartBody::getBoundaryString()
{
    return QString::fromLatin1(kBoundary);
}

QByteArray MultipartBody::contentTypeHeaderValue()
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + kBoundary;
}

QByteArray MultipartBody::contentTypeLineForFile(const QString &path)
{
    // The extension is compared in lower case, and a missing one counts as jpg: "a.PNG" gives
    // image/png, while "a.gif" or "a" gives image/jpeg.
    QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("jpg");
    if (extension == QLatin1String("png"))
        return QByteArrayLiteral("Content-Type: image/png\r\n\r\n");
    if (extension == QLatin1String("mov"))
        return QByteArrayLiteral("Content-Type: video/quicktime\r\n\r\n");
    if (extension == QLatin1String("mp4"))
        return QByteArrayLiteral("Content-Type: video/mp4\r\n\r\n");
    return QByteArrayLiteral("Content-Type: image/jpeg\r\n\r\n");
}

QByteArray MultipartBody::delimiter()
{
    return QByteArrayLiteral("\r\n--") + kBoundary;
}

bool MultipartBody::holdsDelimiter(const QByteArray &bytes)
{
    // Every part's content follows the empty line that ends its headers.
    return (QByteArrayLiteral("\r\n") + bytes).contains(delimiter());
}

bool MultipartBody::isSafePart(const QString &name, const QByteArray &value, const QString &fileName)
{
    QString problem;
    const auto breaksLine = [](const QString &text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    };
    // Names are checked only for line breaks, since a break inside a header would start a header
    // line of its own; only the first problem found in one part is reported.
    if (breaksLine(name))
        problem = QStringLiteral("the form field name [%1] holds a line break").arg(name.simplified());
    else if (breaksLine(fileName))
        problem = QStringLiteral("the file name [%1] holds a line break").arg(fileName.simplified());
    else if (holdsDelimiter(value))
        problem = QStringLiteral("the value of the form field [%1] holds the form's boundary line (--%2): "
                                 "it would add form fields of its own")
                      .arg(name, QLatin1String(kBoundary));
    if (problem.isEmpty())
        return true;
    Log::line(QStringLiteral("MultipartBody => %1; the part is left out and the body must not be sent").arg(problem));
    // Only the body's first problem is kept; later ones are only logged.
    if (fProblem.isEmpty())
        fProblem = problem;
    return false;
}

void MultipartBody::appendBytes(const QByteArray &bytes)
{
    // Consecutive literal bytes share one segment.
    if (!fSegments.isEmpty() && !fSegments.last().file) {
        fSegments.last().bytes.append(bytes);
        return;
    }
    Segment segment;
    segment.bytes = bytes;
    fSegments.append(segment);
}

void MultipartBody::appendBoundary()
{
    appendBytes(boundaryLine());
}

void MultipartBody::closeWithFinalDelimiter()
{
    const QByteArray line = boundaryLine();
    // The last part's trailing boundary line is chopped, so the closing "--" delimiter replaces it
    // instead of following it: "value CRLF --boundary CRLF" becomes "value CRLF --boundary--
    // CRLF".
    if (!fSegments.isEmpty() && !fSegments.last().file && fSegments.last().bytes.endsWith(line))
        fSegments.last().bytes.chop(line.size());
    appendBytes(QByteArrayLiteral("\r\n--") + kBoundary + QByteArrayLiteral("--\r\n"));
}

bool MultipartBody::appendData(const QVariant &value, const QString &name)
{
    // A null name is refused, but an empty, non-null name passes.
    if (!value.isValid() || name.isNull())
        return false;
    QByteArray bytes;
    // Only byte arrays and strings are accepted; a number or any other type returns false with
    // nothing written.
    if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else if (value.typeId() == QMetaType::QString)
        bytes = value.toString().toUtf8();
    else
        return false;
    if (!isSafePart(name, bytes))
        return false;
    appendBytes(QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(name).toUtf8());
    appendBytes(bytes);
    appendBoundary();
    return true;
}

bool MultipartBody::appendData(const QByteArray &value, const QString &name, const QString &dataType)
{
    // An empty but non-null value is accepted and sent as an empty document.
    if (value.isNull() || name.isNull() || dataType.isNull())
        return false;
    if (!isSafePart(name, value))
        return false;
    // The file name is the same constant whatever the field name.
    appendBytes(QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                    .arg(name, QLatin1String(kXmlDocumentFileName))
                    .toUtf8());
    appendBytes(QStringLiteral("Content-Type: %1\r\n\r\n").arg(dataType).toUtf8());
    appendBytes(value);
    appendBoundary();
    return true;
}

bool MultipartBody::appendImageData2(const QString &path, const QString &key)
{
    if (path.isEmpty() || key.isNull() || !QFileInfo::exists(path))
        return false;
    // The file's bytes are not known yet, so an empty value is checked here; the device scans the
    // contents as they stream.
    if (!isSafePart(key, QByteArray(), QFileInfo(path).fileName()))
        return false;
    appendBytes(QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                    .arg(key, QFileInfo(path).fileName())
                    .toUtf8());
    appendBytes(contentTypeLineForFile(path));
    // Shared ownership lets every device built from this body use the same open file, which is why
    // the device seeks before each read.
    auto file = std::make_shared<QFile>(path);
    if (file->open(QIODevice::ReadOnly)) {
        Segment segment;
        segment.file = file;
        // The size is fixed here: bytes the file gains later are not sent, and a file that shrinks
        // makes the device fail.
        segment.fileSize = file->size();
        segment.filePath = path;
        fSegments.append(segment);
    } else {
        // The headers and closing boundary are still written, so the part goes empty and true is
        // returned.
        Log::line(QStringLiteral("Could not read [%1] (%2); its part is sent empty").arg(path, file->errorString()));
    }
    appendBoundary();
    return true;
}

qint64 MultipartBody::size() const
{
    qint64 total = 0;
    for (const Segment &segment : fSegments)
        total += segment.file ? segment.fileSize : segment.bytes.size();
    return total;
}

std::optional<QByteArray> MultipartBody::data() const
{
    // A device failure (a short file or a delimiter found in a file) makes read return -1, which
    // yields nothing.
    std::unique_ptr<MultipartBodyDevice> device(createDevice());
    QByteArray out;
    out.reserve(size());
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = device->read(chunk, sizeof chunk);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    // A byte count that differs from size() also yields nothing.
    if (out.size() != size())
        return std::nullopt;
    return out;
}

MultipartBodyDevice *MultipartBody::createDevice(QObject *parent) const
{
    // The device takes its own copy of the segment list; the files behind it stay shared.
    auto *device = new MultipartBodyDevice(fSegments, parent);
    // Unbuffered: the device keeps no read-ahead, so a reset is a true rewind.
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}
