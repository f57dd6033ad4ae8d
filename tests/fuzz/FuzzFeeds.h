#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The readers of outside bytes, each as one function that takes a whole
// input: the fuzz targets (fuzz/) run them under libFuzzer, and the suite
// replays every saved finding through all of them (tst_FuzzRegressions).
// A reader that works on a file gets the bytes written to a scratch file
// first, so that the reader's own file handling is part of what is tried.
class FuzzFeeds
{
public:
    using Feed = void (*)(const QByteArray &bytes);
    struct Reader {
        const char *name; // also the fuzz target's name: fuzz_<name>
        Feed feed;
    };

    FuzzFeeds() = delete;

    static const std::vector<Reader> &readers();
    static Feed feed(const QString &name);

    // The upload reply parser, with and without an XML content type.
    static void reply(const QByteArray &bytes);
    // The preference file as the store reads it at start, then every getter.
    static void preferenceStore(const QByteArray &bytes);
    // A settings file loaded by the settings "load" action.
    static void settingsFile(const QByteArray &bytes);
    // A whole file named .jpg, through every reader the cycle uses on it.
    static void jpeg(const QByteArray &bytes);
    // A whole file named .png, likewise.
    static void png(const QByteArray &bytes);
    // The hi-res and digital-download order replies.
    static void orderReply(const QByteArray &bytes);

private:
    static QString scratchFolder();
    static QString writeScratch(const QString &name, const QByteArray &bytes);
    static void readPicture(const QString &path);
    static void readEveryValue(const class PreferenceStore &store);
};
