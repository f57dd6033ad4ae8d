#pragma once

#include "MultipartBody.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The two body recipes of an upload request: plain form fields followed by
// the picture, or an XML document of the fields followed by the picture and
// its movie.
class UploadPostBody
{
public:
    // One form field per entry of fields (text trimmed; a list joined with
    // ","; any other value left out and logged), then the file under
    // fileKey when both are given. A file that is gone is left out.
    static MultipartBody buildCustomPostBodyData(const QVariantMap &fields, const QString &imagePath,
                                                 const QString &fileKey);

    // The fields as an XML document (lists under "userdata" written as
    // "user" elements) in the part "datafile", then every file of files, in
    // order: each a dictionary with "key" (the field name) and "value" (the
    // path). A file that cannot be added is left out; the others still go.
    static MultipartBody buildCustomPostBodyDataAsXMLData(const QVariantMap &fields, const QVariantList &files);
    // The document of the XML body.
    static QString xmlDocumentForFields(const QVariantMap &fields);

    // The field value as it is sent, or nothing for a value that is not
    // sent (neither text nor a list).
    static std::optional<QString> formFieldText(const QVariant &value);
};
