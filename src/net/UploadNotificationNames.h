#pragma once

#include <QLatin1String>

// The notifications that carry one upload from the cycle to the request
// controller and its outcome back. Their user info is the UploadItemInfo
// (UploadItemInfoKeys.h).
namespace UploadNotificationNames {
inline constexpr QLatin1String kUploadStart("UploadStartNotification");
inline constexpr QLatin1String kUploadDone("UploadDoneNotification");
inline constexpr QLatin1String kUploadSuccess("UploadSuccessNotification");
inline constexpr QLatin1String kUploadFail("UploadFailNotification");
} // namespace UploadNotificationNames
