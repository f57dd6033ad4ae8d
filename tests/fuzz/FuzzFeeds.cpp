/*
 * Runs the program's readers of outside bytes, one feed per kind of input, for the fuzz targets
 * and the regression test alike. readers() lists each feed under its name, and feed() finds one by
 * that name. Feeds that need a file first pass the bytes through writeScratch, which empties one
 * process-wide temporary folder and writes the file there, so files one feed leaves behind are
 * gone before the next feed writes. Every result the readers return is dropped, so only a crash, a
 * hang or a sanitizer report shows a fault.
 */
#include "FuzzFeeds.h"

#include "config/PreferenceRegistration.h"
#include "config/SettingsFile.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/ArdoXmp.h"
#include "metadata/CaptureDate.h"
#include "metadata/CompanionMovie.h"
#include "metadata/DorixaMetaDataReader.h"
#include "metadata/ImageFileCompleteness.h"
#include "metadata/QMBRIX_XMLinEXIF.h"
#include "net/ArdoNSXmlParser.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadReplyReader.h"
#include "orders/DigitalDownloadRequests.h"
#include "orders/HiResOrderReply.h"
#include "orders/HttpHiResController.h"
#include "orders/OrderReplyDocument.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

const std::vector<FuzzFeeds::Reader> &FuzzFeeds::readers()
{
    // Built once, on the first call. The names double as the regression folder names that feed()
    // is asked for, e.g. "order_reply".
    static const std::vector<Reader> all = {
        {"reply", &FuzzFeeds::reply},
        {"preference_store", &FuzzFeeds::preferenceStore},
        {"settings_file", &FuzzFeeds::settingsFile},
        {"jpeg", &FuzzFeeds::jpeg},
        {"png", &FuzzFeeds::png},
        {"order_reply", &FuzzFeeds::orderReply},
    };
    return all;
}

FuzzFeeds::Feed FuzzFeeds::feed(const QString &name)
{
    // A linear search by exact, case-sensitive name.
    for (const Reader &reader : readers())
        if (name == QLatin1String(reader.name))
            return reader.feed;
    // No reader has that name. The regression test takes this null to mean that a folder names no
    // reader.
    return nullptr;
}

QString FuzzFeeds::scratchFolder()
{
    // Created on the first call and kept for the whole process, so every scratch file lands in one
    // folder, which is removed when the process exits.
    static QTemporaryDir folder;
    return folder.path();
}

QString FuzzFeeds::writeScratch(const QString &name, const QByteArray &bytes)
{
    // Whatever a reader set aside beside the file is cleared first.
    QDir scratch(scratchFolder());
    // Only files are removed, hidden ones included, so any folders a reader made stay.
    for (const QString &entry : scratch.entryList(QDir::Files | QDir::Hidden))
        scratch.remove(entry);
    const QString path = scratch.filePath(name);
    QFile file(path);
    // If the file cannot be opened, the path is still returned, and the reader gets a path with no
    // file behind it, since the loop above removed any earlier one.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void FuzzFeeds::reply(const QByteArray &bytes)
{
    // Each content type is one pass, so the same bytes reach both the XML handling and the HTML
    // handling.
    for (const char *contentType : {"text/xml; charset=utf-8", "text/html"}) {
        // Each pass gets a fresh map that holds only the header fields entry.
        QVariantMap result;
        result[UploadItemInfoKeys::kHttpAllHeaderFields] =
            QVariantMap{{QStringLiteral("Content-Type"), QString::fromLatin1(contentType)}};
        UploadReplyReader::interpret(result, bytes);
    }
    // A third pass with no headers at all tries the reply without any content type.
    QVariantMap withoutType;
    UploadReplyReader::interpret(withoutType, bytes);
}

void FuzzFeeds::readEveryValue(const PreferenceStore &store)
{
    // The keys come from the file itself, so each getter is asked for whatever type the file put
    // there, e.g. the integer getter for a string value.
    const QVariantMap all = store.dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        store.boolValue(it.key());
        store.integerValue(it.key());
        store.doubleValue(it.key());
        store.stringValue(it.key());
        store.arrayValue(it.key());
        store.dictionaryValue(it.key());
    }
}

void FuzzFeeds::preferenceStore(const QByteArray &bytes)
{
    const QString path = writeScratch(QStringLiteral("prefs.plist"), bytes);
    // The store reads the file when it is constructed, so the parse under test happens here.
    PreferenceStore store(path);
    readEveryValue(store);
}

void FuzzFeeds::settingsFile(const QByteArray &bytes)
{
    const QString path = writeScratch(QStringLiteral("settings.plist"), bytes);
    // A fresh store each time, with the bundle's defaults registered, so
    // that the key-name list is the program's own.
    PreferenceStore store(QDir(scratchFolder()).filePath(QStringLiteral("store.plist")));
    // The lambda runs only once per process, on the store of the first call.
    static const bool registered = [&store] {
        PreferenceRegistration::setupFactoryDefaults(store);
        return true;
    }();
    Q_UNUSED(registered);
    // The loaded settings go into store, and readEveryValue then reads them back through each
    // getter.
    SettingsFile::loadPrefFromFile(store, path);
    readEveryValue(store);
}

void FuzzFeeds::readPicture(const QString &path)
{
    // Each reader gets the same path whatever the file type, so the JPEG readers also see PNG
    // bytes, and the other way round.
    ArdoMetaDataReader::read(path);
    ArdoMetaDataReader::jpegImageHasEmails(path);
    DorixaMetaDataReader::dorixaFields(path);
    ArdoXmp::ardoXMP(path);
    CaptureDate::GetInternalPictureCaptureDate(path);
    CaptureDate::GetInternalPNGPictureCaptureDate(path);
    CompanionMovie::isMovieThumbnail(path);
    ImageFileCompleteness::check(path, 0, 0);
    ImageFileCompleteness::pngEndOfData(path);
    ImageFileCompleteness::jpegEndOfData(path);
    QMBRIX_XMLinEXIF::propertyListObjectForJpegAtPath(path);
}

void FuzzFeeds::jpeg(const QByteArray &bytes)
{
    readPicture(writeScratch(QStringLiteral("picture.jpg"), bytes));
}

void FuzzFeeds::png(const QByteArray &bytes)
{
    readPicture(writeScratch(QStringLiteral("picture.png"), bytes));
}

void FuzzFeeds::orderReply(const QByteArray &bytes)
{
    QString error;
    // Both settings of the flag are tried. error is reused across the calls, so a later call may
    // find it already set.
    HiResOrderReply::parse(bytes, true, &error);
    HiResOrderReply::parse(bytes, false, &error);
    DigitalDownloadRequests::orderList(bytes, &error);
    HttpHiResController::uploadStatusPair(bytes);
    OrderReplyDocument::forLog(bytes);
}
