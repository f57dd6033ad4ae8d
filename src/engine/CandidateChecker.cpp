/*
 * Runs the scan's candidate tests on one source-folder entry and records why a failing entry
 * waits. qualifies() stops at the first failure and files it in the pass notes, while verdicts()
 * runs all eight tests for a report. Both clear the probed-entry pointer, so the image check and
 * metadata read done by probe() are shared only by the tests of one entry. probe() takes a reading
 * from the optional ScanProbeCache when the cache holds one, reads the file otherwise, and stores
 * back only what it newly learnt. The notes collect unreadable pictures, root items, the waiting
 * count and the soonest time a settling picture is ready.
 */
#include "CandidateChecker.h"

#include "engine/FileNameRule.h"
#include "engine/ImageObjectCheck.h"
#include "metadata/ArdoMetaDataKeys.h"
#include "metadata/ArdoMetaDataReader.h"
#include "metadata/DorixaMetaDataReader.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// The text after the last '/', or the whole path when it has none: lastIndexOf gives -1, so mid
// starts at 0.
QStringView fileNameOf(QStringView path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The text after the last dot of the file name. dot > 0 means a name whose only dot is its first
// character, such as ".mov", has no extension, while "clip.MOV" gives "MOV".
QStringView extensionOf(QStringView path)
{
    const QStringView name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QStringView();
}

// Everything before the last '/', so "/src/A/A123.jpg" gives "/src/A".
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
    // Cleared so that a new entry at the address of the last one does not reuse that entry's
    // reading.
    fProbedEntry = nullptr;
    for (int t = 0; t < kTestCount; ++t) {
        const Verdict verdict = run(Test(t), entry, true);
        if (!verdict.passed) {
            // Only the first failure is noted, since the later tests never run for this entry.
            note(entry, verdict);
            return false;
        }
    }
    return true;
}

void CandidateChecker::note(const SourceFolderListing::Entry &entry, const Verdict &failed)
{
    const QString item = entry.itemPath();
    // A hidden name fails with a detail of its own, so it is neither noted nor counted as waiting;
    // only a bad-character failure, whose detail starts with "The filename", goes on.
    if (failed.test == Test::Name && !failed.detail.startsWith(QLatin1String("The filename")))
        return; // a hidden name is no picture of the operator's
    if (failed.test == Test::Root)
        fNotes.rootItems << item;
    // The probe is looked at only when it belongs to this entry; a thumbnail that lacks its movie
    // fails before any probe, so fProbedEntry is still null then.
    if (failed.test == Test::Image && fProbedEntry == &entry) {
        if (fProbe.image == ImageFileCompleteness::State::Unreadable) {
            // An unreadable picture is an error, not a wait, so it skips the waiting count.
            fNotes.errors << QStringLiteral("[%1] %2").arg(item, fProbe.imageReason);
            return;
        }
        if (fProbe.image == ImageFileCompleteness::State::Settling) {
            // quiet is how long the file had gone unchanged when the reading began, measured from
            // the later of its modification and change times. left is what remains of kSettleNs,
            // floored at 0. settleInNs keeps the smallest value over the pass, so pictures with 3
            // s and 1 s left give 1 s.
            const qint64 quiet = fProbeStartNs - std::max(entry.modifiedNs, entry.changedNs);
            const qint64 left = std::max<qint64>(0, ImageFileCompleteness::kSettleNs - quiet);
            fNotes.settleInNs = fNotes.settleInNs < 0 ? left : std::min(fNotes.settleInNs, left);
        }
    }
    // Counts every noted failure and keeps the "[item] why" text of the first one.
    if (fNotes.waiting++ == 0)
        fNotes.firstWaiting = QStringLiteral("[%1] %2").arg(item, failed.detail);
}

QList<CandidateChecker::Verdict> CandidateChecker::verdicts(const SourceFolderListing::Entry &entry)
{
    // Same reset as in qualifies(); handOnBadName is false here, so a report never calls the
    // bad-name handler.
    fProbedEntry = nullptr;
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
        // A movie is refused on its own, whatever the case of its extension; the companion and
        // muxed movie tests make a picture wait for its movie instead.
        const QStringView ext = extensionOf(entry.itemPathView());
        if (ext.compare(QLatin1String("mov"), Qt::CaseInsensitive) == 0
            || ext.compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0)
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
        if (isUploadableExtension(entry.itemPathView()))
            return pass(test);
        // One file of a type the services do not take must not hold up the
        // pictures after it: it is skipped like a picture that is not ready.
        Log::line(QStringLiteral("%1 -> File might not be ready -> %2").arg(entry.itemPath(), extensionOf(entry.itemPathView()).toString()));
        return fail(test, QStringLiteral("the services take only jpeg, jpg, png, mov and mp4 files"));
    }
    // Reached only for a value outside the enum.
    return fail(test, QStringLiteral("unknown test"));
}

bool CandidateChecker::isValidFileName(const QVariantMap &item)
{
    const QString itemPath = item.value(UploadItemInfoKeys::kLocalItem).toString();
    const QString root = item.value(UploadItemInfoKeys::kLocalRootFolder).toString();
    // Builds an entry from the item dictionary and runs only the name test, handing a bad name on.
    return nameTest(SourceFolderListing::Entry::forItem(root, itemPath), true).passed;
}

CandidateChecker::Verdict CandidateChecker::nameTest(const SourceFolderListing::Entry &entry, bool handOnBadName)
{
    const QStringView fileName = fileNameOf(entry.itemPathView());
    // A name that starts with '.' fails before the character check and is never handed to the
    // bad-name handler.
    if (fileName.startsWith(QLatin1Char('.')))
        return fail(Test::Name, QStringLiteral("hidden name"));
    const QString bad = FileNameRule::firstBadCharacter(fileName);
    // A null result from firstBadCharacter means the name has no bad character.
    if (bad.isNull())
        return pass(Test::Name);
    const QString detail =
        QStringLiteral("The filename [%1] contains BAD Char = [%2] ??????????").arg(fileName.toString(), bad);
    // Report mode fails without logging or calling the handler; the suffix says what a scan would
    // do.
    if (!handOnBadName)
        return fail(Test::Name, detail + QStringLiteral(" (the scan moves it to the problem folder)"));
    Log::line(detail);
    // The handler may be empty; the test fails either way, so the entry is skipped in this pass.
    if (fBadName) {
        // Passes the item path, and the entry's folder as the root folder, under the two keys
        // BadItemMover reads.
        fBadName(QVariantMap{{QString(UploadItemInfoKeys::kLocalItem), entry.itemPath()},
                             {QString(UploadItemInfoKeys::kLocalRootFolder), entry.folder()}});
    }
    return fail(Test::Name, detail);
}

CandidateChecker::Verdict CandidateChecker::rootTest(const SourceFolderListing::Entry &entry) const
{
    // When client names come from file names, ClientNameRule needs no parent folder, so a picture
    // in the source folder itself is allowed.
    if (fSettings.formBaseIdFromFileName)
        return pass(Test::Root, QStringLiteral("client names come from file names"));
    // The item path is the path below the source folder: with a single
    // component the picture lies in the source folder itself.
    if (!entry.isRootItem())
        return pass(Test::Root);
    Log::line(QStringLiteral("ITEM CanNOT be in ROOT Folder..."));
    return fail(Test::Root, QStringLiteral("ITEM CanNOT be in ROOT Folder..."));
}

CandidateChecker::Verdict CandidateChecker::imageTest(const SourceFolderListing::Entry &entry)
{
    // The thumbnail check needs no probe, so a thumbnail without its movie fails before the file
    // is read.
    if (!ImageObjectCheck::movieThumbnailReady(entry.absolutePath))
        return fail(Test::Image, QStringLiteral("Missing Corresponding Movie File"));
    // Asks only for the image reading; when this fails inside qualifies(), the metadata is never
    // read.
    const ScanProbeCache::Probe &p = probe(entry, false);
    if (!p.imageOk())
        return fail(Test::Image, p.imageReason);
    return pass(Test::Image);
}

CandidateChecker::Verdict CandidateChecker::metadataTest(const SourceFolderListing::Entry &entry)
{
    // Reads the metadata and reuses this entry's image reading; a login that needs no metadata
    // lets the picture pass without it.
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
    const QStringView name = fileNameOf(entry.absolutePath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: "/src/A/A123.jpg" gives the stem "A123", so the test looks for "/src/A/A123.mov". A
    // name whose only dot is its first character is used whole.
    const QStringView stem = dot > 0 ? name.left(dot) : name;
    const QString movie = folderOf(entry.absolutePath) + QLatin1Char('/') + stem.toString() + QLatin1String(".mov");
    // On success the verdict's detail carries the movie path.
    if (QFileInfo::exists(movie))
        return pass(Test::CompanionMovie, movie);
    return fail(Test::CompanionMovie, QStringLiteral("waiting for %1").arg(movie));
}

CandidateChecker::Verdict CandidateChecker::muxedMovieTest(const SourceFolderListing::Entry &entry)
{
    const ScanProbeCache::Probe &p = probe(entry, true);
    // Without metadata no movie can be named, and the metadata test has already judged that case.
    if (!p.metadata)
        return pass(Test::MuxedMovie, QStringLiteral("no metadata"));
    const QString name = muxedMovieName(*p.metadata);
    if (name.isEmpty())
        return pass(Test::MuxedMovie, QStringLiteral("no muxed movie named"));
    // muxedMovieName lets only a plain file name through, so the movie is looked for beside the
    // picture.
    const QString movie = folderOf(entry.absolutePath) + QLatin1Char('/') + name;
    if (QFileInfo::exists(movie))
        return pass(Test::MuxedMovie, movie);
    return fail(Test::MuxedMovie, QStringLiteral("waiting for %1").arg(movie));
}

ScanProbeCache::Probe &CandidateChecker::probe(const SourceFolderListing::Entry &entry, bool needMetadata)
{
    bool changed = false;
    // A new reading happens only when the entry differs from the one read last in this call.
    if (fProbedEntry != &entry) {
        fProbedEntry = &entry;
        // With no cache, or no cached reading, the start time is taken first and the image is
        // judged against it, using the later of the file's modification and change times.
        const auto cached = fCache ? fCache->lookup(entry) : std::nullopt;
        fProbe = cached.value_or(ScanProbeCache::Probe{});
        if (!cached) {
            fProbeStartNs = ScanProbeCache::currentTimeNs();
            const ImageFileCompleteness::Verdict verdict = ImageObjectCheck::contentVerdict(
                entry.absolutePath, std::max(entry.modifiedNs, entry.changedNs), fProbeStartNs);
            fProbe.image = verdict.state;
            fProbe.imageReason = verdict.reason;
            changed = true;
        }
    }
    // Metadata is read at most once per reading, even when the cache supplied the image part.
    if (needMetadata && !fProbe.metadataRead) {
        // When the image was read just now, its start time is kept, so the stored time covers both
        // reads.
        if (!changed)
            fProbeStartNs = ScanProbeCache::currentTimeNs();
        // Tries PNG first, then JPEG; the third reader's result is not kept.
        fProbe.metadata = ArdoMetaDataReader::getArdoMetaDataFromPng(entry.absolutePath);
        if (!fProbe.metadata)
            fProbe.metadata = ArdoMetaDataReader::getArdoMetaDataFromJpeg(entry.absolutePath);
        if (!fProbe.metadata)
            DorixaMetaDataReader::getDorixaMetaDataFromJpeg(entry.absolutePath); // logs what older software wrote
        fProbe.metadataRead = true;
        changed = true;
    }
    // The cache is written only when something new was read, stamped with the time the reading
    // began.
    if (changed && fCache)
        fCache->store(entry, fProbe, fProbeStartNs);
    return fProbe;
}

// Labels for the verdicts that verdicts() returns; a value outside the enum gives a null string.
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

bool CandidateChecker::isUploadableExtension(QStringView path)
{
    // Built once and compared case-insensitively, so "IMG.JPG" passes and a name without an
    // extension matches nothing.
    static const QStringList kTypes{QStringLiteral("jpeg"), QStringLiteral("mov"), QStringLiteral("mp4"),
                                    QStringLiteral("png"), QStringLiteral("jpg")};
    const QStringView extension = extensionOf(path);
    return std::any_of(kTypes.begin(), kTypes.end(),
                       [extension](const QString &type) { return extension.compare(type, Qt::CaseInsensitive) == 0; });
}

QString CandidateChecker::muxedMovieName(const QVariantMap &metadata)
{
    const QVariant value = metadata.value(ArdoMetaDataKeys::kMuxedMovieName);
    // Only a value stored as a string counts; any other type is treated as no name.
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
