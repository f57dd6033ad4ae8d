#pragma once

#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

#include <optional>

// `ardo-veridevuzare send FILE [--root DIR]`: uploads one picture (and its
// companion movie, for a movie thumbnail) through the request controller
// with the current settings, the way the upload cycle would, and prints the
// request address, the result keys and whether the upload succeeded. It
// moves nothing. Exits 0 on success, 1 on a failed upload, 2 on bad
// arguments.
class SendCommand
{
public:
    static constexpr const char *kSynopsis = "send FILE [--root DIR]";
    static constexpr const char *kSummary = "upload one picture with the current settings; moves nothing";

    static int run(const QStringList &args);

    // The upload record of a picture, built by the cycle's own record
    // builder. The picture lies below root: the source folder when one is
    // set (the record is always rooted there), else the given folder, else
    // the picture's own folder. Nothing, with *error set, when the picture
    // cannot be sent.
    static std::optional<QVariantMap> uploadItemInfoForPicture(const QString &path, const QString &root, QString *error);

private:
    static QString rootFolderFor(const QString &absolutePath, const QString &root, QString *error);
    static void printResult(const QVariantMap &result, bool success, QTextStream &out);
};
