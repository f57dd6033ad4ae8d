/*
 * Builds one JSON report per named picture for the inspect command. report first checks that the
 * file opens, then adds completeness, the embedded metadata (or the reason there is none, plus any
 * Dorixa fields), the capture and item dates, base ID, movie-thumbnail flag, companion movie and
 * the scan's selection verdicts. inspect gathers the reports into one array, prints it once and
 * sets the exit status. run registers the factory defaults on the standard store first, so that
 * the selection tests see the settings with their defaults. jsonValue turns variant trees into
 * JSON through VariantJson, with byte arrays as Base64 text.
 */
#include "InspectCommand.h"

#include "app/VariantJson.h"
#include "config/LoginSets.h"
#include "config/PreferenceRegistration.h"
#include "engine/SelectionInspector.h"
#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/CaptureDate.h"
#include "metadata/CompanionMovie.h"
#include "metadata/DorixaMetaDataReader.h"
#include "metadata/ImageFileCompleteness.h"
#include "metadata/ItemDate.h"
#include "metadata/PictureNames.h"
#include "platform/PreferenceStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
QJsonValue dateValue(const std::optional<QDateTime> &date)
{
    // Dates are given in UTC as ISO 8601 text; an absent date is JSON null, so the key is present
    // either way.
    return date ? QJsonValue(date->toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QJsonValue textValue(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

void addMetadata(QJsonObject &report, const QString &path)
{
    const ArdoMetaDataReader::Reading reading = ArdoMetaDataReader::read(path);
    // Without a dictionary, the source is null and the reason is given; Dorixa fields are looked
    // up only in this case.
    if (!reading.dictionary) {
        report.insert(QStringLiteral("metadataSource"), QJsonValue::Null);
        report.insert(QStringLiteral("reason"), reading.reason);
        if (const auto dorixa = DorixaMetaDataReader::dorixaFields(path))
            report.insert(QStringLiteral("dorixa"), InspectCommand::jsonValue(*dorixa));
        return;
    }
    report.insert(QStringLiteral("metadataSource"), ArdoMetaDataReader::sourceName(reading.source));
    report.insert(QStringLiteral("metadata"), InspectCommand::jsonValue(*reading.dictionary));
    // The muxed movie name is resolved against the picture's own folder, and its existence is
    // reported so a missing companion shows up.
    const QString muxed = reading.dictionary->value(ArdoMetaDataKeys::kMuxedMovieName).toString();
    if (!muxed.isEmpty()) {
        const QString muxedPath = QFileInfo(path).dir().filePath(muxed);
        report.insert(QStringLiteral("muxedMovie"),
                      QJsonObject{{QStringLiteral("path"), muxedPath},
                                  {QStringLiteral("exists"), QFileInfo::exists(muxedPath)}});
    }
}
// For a picture inside the source folder: what the scan makes of it, each
// selection test's verdict in the order the scan applies them.
void addSelection(QJsonObject &report, const QString &path)
{
    PreferenceStore &store = PreferenceStore::standard();
    // The current login is read from the standard store; its user name selects the scan settings
    // the tests run with.
    const LoginSets::CurrentLogin login = LoginSets::getCurrentLoginInfo(store, {});
    const auto selection = SelectionInspector::inspect(path, ScanSettings::current(login.userName));
    // When the inspector gives nothing back, the report has no "selection" key at all.
    if (!selection)
        return;
    QJsonArray tests;
    for (const CandidateChecker::Verdict &v : selection->verdicts)
        tests.append(QJsonObject{{QStringLiteral("test"), CandidateChecker::testName(v.test)},
                                 {QStringLiteral("passed"), v.passed},
                                 {QStringLiteral("detail"), v.detail}});
    report.insert(QStringLiteral("selection"),
                  QJsonObject{{QStringLiteral("itemPath"), selection->itemPath},
                              {QStringLiteral("listed"), selection->listed},
                              {QStringLiteral("order"), selection->order},
                              {QStringLiteral("candidatePosition"), selection->inCandidateList
                                                                        ? QJsonValue(selection->positionInCandidateList)
                                                                        : QJsonValue(QJsonValue::Null)},
                              {QStringLiteral("tests"), tests}});
}
} // namespace

QJsonValue InspectCommand::jsonValue(const QVariant &value)
{
    return VariantJson::convert(value, [](const QVariant &leaf) {
        // Byte arrays become Base64 text; every other leaf goes through QJsonValue::fromVariant.
        return leaf.typeId() == QMetaType::QByteArray ? QJsonValue(QString::fromLatin1(leaf.toByteArray().toBase64()))
                                                      : QJsonValue::fromVariant(leaf);
    });
}

QJsonObject InspectCommand::report(const QString &path, bool *readable)
{
    // The path is made absolute first, so the "file" key and every reader see the same full path.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QJsonObject report{{QStringLiteral("file"), absolute}};
    QFile file(absolute);
    *readable = QFileInfo(absolute).isFile() && file.open(QIODevice::ReadOnly);
    if (!*readable) {
        report.insert(QStringLiteral("error"), QFileInfo::exists(absolute)
                                                   ? QStringLiteral("cannot read the file: %1").arg(file.errorString())
                                                   : QStringLiteral("no such file"));
        return report;
    }
    // The file is opened only to test that it can be read; each reader below opens it on its own.
    file.close();
    const ImageFileCompleteness::Verdict completeness = ImageFileCompleteness::check(absolute);
    report.insert(QStringLiteral("complete"), completeness.complete());
    if (!completeness.complete())
        report.insert(QStringLiteral("notCompleteBecause"), completeness.reason);
    addMetadata(report, absolute);
    report.insert(QStringLiteral("captureDate"), dateValue(CaptureDate::GetInternalPictureCaptureDate(absolute)));
    report.insert(QStringLiteral("itemDate"), dateValue(ItemDate::GetAndUpdateFileCreationDate(absolute, true, false)));
    report.insert(QStringLiteral("baseID"), PictureNames::getBaseIDFromFileName(absolute));
    report.insert(QStringLiteral("movieThumbnail"), CompanionMovie::isMovieThumbnail(absolute));
    report.insert(QStringLiteral("companionMovie"), textValue(CompanionMovie::getMatchingExistingMovieFilePath(absolute)));
    addSelection(report, absolute);
    return report;
}

int InspectCommand::inspect(const QStringList &paths, QTextStream &out, QTextStream &err)
{
    // Without paths nothing goes to the output stream and the status is 2.
    if (paths.isEmpty()) {
        err << "ardo-veridevuzare inspect: name at least one picture, e.g. 'ardo-veridevuzare inspect IMG_0001.jpg'\n";
        return 2;
    }
    QJsonArray reports;
    int status = 0;
    for (const QString &path : paths) {
        bool readable = false;
        reports.append(report(path, &readable));
        // An unreadable file still gets its report object in the array; it only sets status 1, and
        // later files are still reported.
        if (!readable) {
            err << "ardo-veridevuzare inspect: cannot read " << path << '\n';
            status = 1;
        }
    }
    // The array is printed once, after every file has been inspected.
    out << QJsonDocument(reports).toJson(QJsonDocument::Indented);
    out.flush();
    err.flush();
    return status;
}

int InspectCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The selection verdicts read the settings as the application sees them.
    PreferenceRegistration::setupFactoryDefaults(PreferenceStore::standard());
    return inspect(args, out, err);
}
