#pragma once

#include "engine/ScanProbeCache.h"
#include "engine/ScanSettings.h"
#include "engine/SourceFolderListing.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The tests a candidate picture must pass, in this order, before the scan
// takes it: an acceptable name, not in the root folder (unless client names
// come from file names), not a movie, a whole image (a movie thumbnail with
// its movie), embedded metadata or a login that needs none, the companion
// movie when movies are uploaded, the muxed movie the metadata names, and a
// type the services take. A candidate that fails is looked at again in the
// next scan, except a bad name, which is handed to the bad-name handler.
class CandidateChecker
{
public:
    enum class Test { Name, Root, Movie, Image, Metadata, CompanionMovie, MuxedMovie, Extension };
    struct Verdict {
        Test test;
        bool passed;
        QString detail;
    };
    // Gets {"localItem", "localRootFolder"} of a name with a bad character.
    using BadNameHandler = std::function<void(const QVariantMap &item)>;
    // What the tests of one pass learnt besides the choice: why pictures
    // wait, which could not be read, and which lie where they never go.
    struct PassNotes {
        QStringList errors;      // pictures that could not be read (an error, not a wait)
        int waiting = 0;         // candidates that failed a test
        QString firstWaiting;    // "[item path] why" of the first of them
        QStringList rootItems;   // item paths refused for lying in the source folder itself
        qint64 settleInNs = -1;  // soonest a settling picture is ready, -1 when none settles
    };

    static constexpr int kTestCount = 8;

    // cache may be null (every file is read).
    CandidateChecker(const ScanSettings &settings, ScanProbeCache *cache, BadNameHandler badName);

    // Runs the tests in order up to the first failure.
    bool qualifies(const SourceFolderListing::Entry &entry);
    // Every test's verdict, in order, even after a failure; a bad name is
    // reported, not handed on.
    QList<Verdict> verdicts(const SourceFolderListing::Entry &entry);

    // The name test; hands a bad name to the bad-name handler.
    bool isValidFileName(const QVariantMap &item);

    const PassNotes &notes() const { return fNotes; }

    static QString testName(Test test);
    // The types the services take ("jpeg", "mov", "mp4", "png", "jpg").
    static bool isUploadableExtension(QStringView path);
    // The muxed movie name of a dictionary, when it is a plain file name.
    static QString muxedMovieName(const QVariantMap &metadata);

private:
    Verdict run(Test test, const SourceFolderListing::Entry &entry, bool handOnBadName);
    Verdict nameTest(const SourceFolderListing::Entry &entry, bool handOnBadName);
    Verdict rootTest(const SourceFolderListing::Entry &entry) const;
    Verdict imageTest(const SourceFolderListing::Entry &entry);
    Verdict metadataTest(const SourceFolderListing::Entry &entry);
    Verdict companionMovieTest(const SourceFolderListing::Entry &entry) const;
    Verdict muxedMovieTest(const SourceFolderListing::Entry &entry);
    ScanProbeCache::Probe &probe(const SourceFolderListing::Entry &entry, bool needMetadata);
    void note(const SourceFolderListing::Entry &entry, const Verdict &failed);

    ScanSettings fSettings;
    ScanProbeCache *fCache;
    BadNameHandler fBadName;
    // The reading of the entry under test (valid during one qualifies() or
    // verdicts() call).
    const SourceFolderListing::Entry *fProbedEntry = nullptr;
    ScanProbeCache::Probe fProbe;
    qint64 fProbeStartNs = 0;
    PassNotes fNotes;
};
