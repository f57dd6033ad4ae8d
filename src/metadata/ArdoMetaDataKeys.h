#pragma once

#include <QLatin1StringView>

// Keys of the ArdoMetaData dictionary that the capture software embeds in
// each picture. Keys not listed here are carried along untouched.
class ArdoMetaDataKeys
{
public:
    // Array of e-mail addresses the picture is to be sent to.
    static constexpr QLatin1StringView kEmailsForUpload{"ZA_emailsForUpload"};
    // Version of the writer; only logged.
    static constexpr QLatin1StringView kVersion{"Version"};
    // Percent-escaped path of the original on the capture machine.
    static constexpr QLatin1StringView kOriginalPath{"OriginalPath"};
    // Extra per-picture upload fields; older writers spell it in lower case.
    static constexpr QLatin1StringView kUploadInfo{"uploadInfo"};
    static constexpr QLatin1StringView kUploadInfoLowerCase{"uploadinfo"};
    static constexpr QLatin1StringView kSittingInfoDictionary{"SittingInfoDictionary"};
    static constexpr QLatin1StringView kKioskStation{"ZA_kioskStation"};
    // File name of the muxed movie in the picture's folder.
    static constexpr QLatin1StringView kMuxedMovieName{"ZA_muxedMovieName"};
    static constexpr QLatin1StringView kTelvanixInfo{"ZA_telvanixInfo"};
};
