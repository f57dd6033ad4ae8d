#include "CandidateChecker.h"

#include "engine/FileNameRule.h"
#include "engine/ImageObjectCheck.h"
#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/DorixaMetaDataReader.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace {

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extensionOf(const QString &path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

CandidateChecker::Verdict pass(CandidateChecker::Test test, const QString &detail = QString())
{
    return {test, true, detail};
}

CandidateChecker::Verdict fail(CandidateChecker::Test test, const QString &detail)
{
    return {test, false, detail};
}

} // namespace

CandidateChecker::CandidateChecker(const ScanSettings &settings, ScanProbeCache *cache, BadNameHandler badName)
    : fSettings(settings), fCache(cache), fBadName(std::move(badName))
{
}

bool CandidateChecker::qualifies(const SourceFolderListing::Entry &entry)
{
    for (int t = 0; t < kTestCount; ++t)
        if (!run(Test(t), entry, true).passed)
            return false;
    return true;
}

QList<CandidateChecker::Verdict> CandidateChecker::verdicts(const SourceFolderListing::Entry &entry)
{
    QList<Verdict> all;
    for (int t = 0; t < kTestCount; ++t)
        all << run(Test(t), entry, false);
    return all;
}

CandidateChecker::Verdict CandidateChecker::run(Test test, const SourceFolderListing::Entry &entry,
                                                bool handOnBadName)
{
    switch (test) {
    case Test::Name:
        return nameTest(entry, handOnBadName);
    case Test::Root:
        return rootTest(entry);
    case Test::Movie: {
        const QString ext = extensionOf(entry.itemPath).toLower();
        if (ext == QLatin1String("mov") || ext == QLatin1String("mp4"))
            return fail(test, QStringLiteral("a movie travels only with its picture"));
        return pass(test);
    }
    case Test::Image:
        return imageTest(entry);
    case Test::Metadata:
        return metadataTest(entry);
    case Test::CompanionMovie:
        return companionMovieTest(entry);
    case Test::MuxedMovie:
        return muxedMovieTest(entry);
    case Test::Extension:
        if (isUploadableExtension(entry.itemPath))
            return pass(test);
        // One file of a type the services do not take must not hold up the
        // pictures after it: it is skipped like a picture that is not ready.
        Log::line(QStringLiteral("%1 -> File might not be ready -> %2").arg(entry.itemPath, extensionOf(entry.itemPath)));
        return fail(test, QStringLiteral("the services take only jpeg, jpg, png, mov and mp4 files"));
    }
    return fail(test, QStringLiteral("unknown test"));
}

bool CandidateChecker::isValidFileName(const QVariantMap &item)
{
    const QString itemPath = item.value(UploadItemInfoKeys::kLocalItem).toString();
    const QString root = item.value(UploadItemInfoKeys::kLocalRootFolder).toString();
    SourceFolderListing::Entry entry;
    entry.itemPath = itemPath;
    entry.absolutePath = root + itemPath;
    return nameTest(entry, true).passed;
}

CandidateChecker::Verdict CandidateChecker::nameTest(const SourceFolderListing::Entry &entry, bool handOnBadName)
{
    const QString fileName = fileNameOf(entry.itemPath);
    if (fileName.startsWith(QLatin1Char('.')))
        return fail(Test::Name, QStringLiteral("hidden name"));
    const QString bad = FileNameRule::firstBadCharacter(fileName);
    if (bad.isNull())
        return pass(Test::Name);
    const QString detail = QStringLiteral("The filename [%1] contains BAD Char = [%2] ??????????").arg(fileName, bad);
    if (!handOnBadName)
        return fail(Test::Name, detail + QStringLiteral(" (the scan moves it to the problem folder)"));
    Log::line(detail);
    if (fBadName) {
        const QString root = entry.absolutePath.left(entry.absolutePath.size() - entry.itemPath.size());
        fBadName(QVariantMap{{QString(UploadItemInfoKeys::kLocalItem), entry.itemPath},
                             {QString(UploadItemInfoKeys::kLocalRootFolder), root}});
    }
    return fail(Test::Name, detail);
}

CandidateChecker::Verdict CandidateChecker::rootTest(const SourceFolderListing::Entry &entry) const
{
    if (fSettings.formBaseIdFromFileName)
        return pass(Test::Root, QStringLiteral("client names come from file names"));
    const QString root = entry.absolutePath.left(entry.absolutePath.size() - entry.itemPath.size());
    if (folderOf(entry.absolutePath).compare(root, Qt::CaseInsensitive) != 0)
        return pass(Test::Root);
    Log::line(QStringLiteral("ITEM CanNOT be in ROOT Folder..."));
    return fail(Test::Root, QStringLiteral("ITEM CanNOT be in ROOT Folder..."));
}

CandidateChecker::Verdict CandidateChecker::imageTest(const SourceFolderListing::Entry &entry)
{
    if (!ImageObjectCheck::movieThumbnailReady(entry.absolutePath))
        return fail(Test::Image, QStringLiteral("Missing Corresponding Movie File"));
    if (!probe(entry, false).imageOk)
        return fail(Test::Image, QStringLiteral("not a whole image yet (unreadable, or still being written)"));
    return pass(Test::Image);
}

CandidateChecker::Verdict CandidateChecker::metadataTest(const SourceFolderListing::Entry &entry)
{
    if (probe(entry, true).metadata)
        return pass(Test::Metadata);
    if (fSettings.checkIfNoMetaDataRequired())
        return pass(Test::Metadata, QStringLiteral("no metadata, none required for this login"));
    return fail(Test::Metadata, QStringLiteral("no metadata yet"));
}

CandidateChecker::Verdict CandidateChecker::companionMovieTest(const SourceFolderListing::Entry &entry) const
{
    if (!fSettings.uploadMovie)
        return pass(Test::CompanionMovie, QStringLiteral("movies are not uploaded"));
    const QString name = fileNameOf(entry.absolutePath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString movie = folderOf(entry.absolutePath) + QLatin1Char('/') + stem + QLatin1String(".mov");
    if (QFileInfo::exists(movie))
        return pass(Test::CompanionMovie, movie);
    return fail(Test::CompanionMovie, QStringLiteral("waiting for %1").arg(movie));
}

CandidateChecker::Verdict CandidateChecker::muxedMovieTest(const SourceFolderListing::Entry &entry)
{
    const ScanProbeCache::Probe &p = probe(entry, true);
    if (!p.metadata)
        return pass(Test::MuxedMovie, QStringLiteral("no metadata"));
    const QString name = muxedMovieName(*p.metadata);
    if (name.isEmpty())
        return pass(Test::MuxedMovie, QStringLiteral("no muxed movie named"));
    const QString movie = folderOf(entry.absolutePath) + QLatin1Char('/') + name;
    if (QFileInfo::exists(movie))
        return pass(Test::MuxedMovie, movie);
    return fail(Test::MuxedMovie, QStringLiteral("waiting for %1").arg(movie));
}

ScanProbeCache::Probe &CandidateChecker::probe(const SourceFolderListing::Entry &entry, bool needMetadata)
{
    const qint64 now = ScanProbeCache::currentTimeNs();
    bool changed = false;
    if (fProbedPath != entry.absolutePath) {
        fProbedPath = entry.absolutePath;
        const auto cached = fCache ? fCache->lookup(entry) : std::nullopt;
        fProbe = cached.value_or(ScanProbeCache::Probe{});
        if (!cached) {
            fProbe.imageOk = ImageObjectCheck::opensAsCompleteImage(entry.absolutePath);
            changed = true;
        }
    }
    if (needMetadata && !fProbe.metadataRead) {
        fProbe.metadata = ArdoMetaDataReader::getArdoMetaDataFromPng(entry.absolutePath);
        if (!fProbe.metadata)
            fProbe.metadata = ArdoMetaDataReader::getArdoMetaDataFromJpeg(entry.absolutePath);
        if (!fProbe.metadata)
            DorixaMetaDataReader::getDorixaMetaDataFromJpeg(entry.absolutePath); // logs what older software wrote
        fProbe.metadataRead = true;
        changed = true;
    }
    if (changed && fCache)
        fCache->store(entry, fProbe, now);
    return fProbe;
}

QString CandidateChecker::testName(Test test)
{
    switch (test) {
    case Test::Name: return QStringLiteral("name");
    case Test::Root: return QStringLiteral("root folder");
    case Test::Movie: return QStringLiteral("movie");
    case Test::Image: return QStringLiteral("image");
    case Test::Metadata: return QStringLiteral("metadata");
    case Test::CompanionMovie: return QStringLiteral("companion movie");
    case Test::MuxedMovie: return QStringLiteral("muxed movie");
    case Test::Extension: return QStringLiteral("file type");
    }
    return QString();
}

bool CandidateChecker::isUploadableExtension(const QString &path)
{
    static const QStringList kTypes{QStringLiteral("jpeg"), QStringLiteral("mov"), QStringLiteral("mp4"),
                                    QStringLiteral("png"), QStringLiteral("jpg")};
    return kTypes.contains(extensionOf(path), Qt::CaseInsensitive);
}

QString CandidateChecker::muxedMovieName(const QVariantMap &metadata)
{
    const QVariant value = metadata.value(ArdoMetaDataKeys::kMuxedMovieName);
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QString name = value.toString();
    if (name.isEmpty())
        return QString();
    // The movie lies beside the picture; a name that leads elsewhere would
    // make the upload send some other file.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        Log::line(QStringLiteral("ZA_muxedMovieName [%1] is not a file name in the picture's folder: ignored").arg(name));
        return QString();
    }
    return name;
}
