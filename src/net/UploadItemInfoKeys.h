#pragma once

#include <QLatin1String>

// The keys of the UploadItemInfo: the one record that describes the item in
// flight. The scan fills the item keys, the request composition adds the
// request parameters, the request controller adds the result keys, and the
// order uploaders mark their own records. Every layer that reads or writes
// the record (net, engine, orders) names its keys through this header only.
namespace UploadItemInfoKeys {

// Item keys, set by the scan when it has chosen a picture.
inline constexpr QLatin1String kLocalRootFolder("localRootFolder");
inline constexpr QLatin1String kLocalMirrorFolder("localMirrorFolder");
inline constexpr QLatin1String kLocalItem("localItem");
inline constexpr QLatin1String kUserEnteredEventName("userEnteredEventName");
inline constexpr QLatin1String kUserEnteredClientName("userEnteredClientName");
inline constexpr QLatin1String kEdFileName("edFileName");
inline constexpr QLatin1String kEdUser("edUser");
inline constexpr QLatin1String kEdPasswd("edPasswd");
inline constexpr QLatin1String kEdClientName("edClientName");
inline constexpr QLatin1String kEdEventName("edEventName");
inline constexpr QLatin1String kEdMetaData("edMetaData");
inline constexpr QLatin1String kEdCaptureTime("edCaptureTime");
inline constexpr QLatin1String kEdNoxFuseAction("edNoxFuseAction");
inline constexpr QLatin1String kEdSittingInfoDictionary("edSittingInfoDictionary");
inline constexpr QLatin1String kEdEmails("edEmails");
inline constexpr QLatin1String kEdOriginalPath("edOriginalPath");
inline constexpr QLatin1String kEdTelvanixInfo("edTelvanixInfo");
inline constexpr QLatin1String kUploadInfo("uploadInfo");
inline constexpr QLatin1String kEdKioskStation("edKioskStation");
inline constexpr QLatin1String kEdMuxedMovieName("edMuxedMovieName");

// Item keys added or rewritten by the request composition.
inline constexpr QLatin1String kEdMoviePath("edMoviePath");
inline constexpr QLatin1String kEdIgnoreEmail("edIgnoreEmail");
inline constexpr QLatin1String kGroupcode("groupcode");

// Order keys of the hi-res and digital-download uploaders.
inline constexpr QLatin1String kEdOrderId("edOrderId");
inline constexpr QLatin1String kEdPictureId("edPictureId");
inline constexpr QLatin1String kEdImageId("edImageId");
inline constexpr QLatin1String kEdProcessDate("edProcessDate");
inline constexpr QLatin1String kEdDigitalDownloadOrder("edDigitalDownloadOrder");
inline constexpr QLatin1String kHiResOrderList("hiResOrderList");

// Request parameters read by the request controller.
inline constexpr QLatin1String kBaseUrl("baseUrl");
inline constexpr QLatin1String kKeys("keys");
inline constexpr QLatin1String kDoPostFormMethod("doPostFormMethod");
inline constexpr QLatin1String kDoXmlMethod("doXmlMethod");
inline constexpr QLatin1String kDoNotUploadImage("doNotUploadImage");
// Which service variant the composition chose: "nox", "fq5-xml", "fq5-video",
// "fq5-custom", "transit" or "email" (the stand-in services' names too).
inline constexpr QLatin1String kUploadVariant("uploadVariant");

// Result keys, carried by "UploadDoneNotification", "UploadSuccessNotification"
// and "UploadFailNotification".
inline constexpr QLatin1String kHttpStatusCode("httpStatusCode");
inline constexpr QLatin1String kHttpAllHeaderFields("httpAllHeaderFields");
inline constexpr QLatin1String kHttpError("httpError");
inline constexpr QLatin1String kHttpOurCustomStatus("httpOurCustomStatus");
inline constexpr QLatin1String kHttpOurCustomMessage("httpOurCustomMessage");
inline constexpr QLatin1String kHttpOurCustomError("httpOurCustomError");
inline constexpr QLatin1String kHttpResponse("httpResponse");
inline constexpr QLatin1String kHttpReturnData("httpReturnData");
// What the exchange sent, for the upload ledger: the body bytes handed to the
// network, each file part ("path", "size", "sent", "sha256" of the bytes
// sent, present once the whole file went) and the exchange's duration.
inline constexpr QLatin1String kHttpBodyBytesSent("httpBodyBytesSent");
inline constexpr QLatin1String kHttpSentFiles("httpSentFiles");
inline constexpr QLatin1String kHttpDurationMs("httpDurationMs");

// Which uploader a record belongs to; absent for records of the upload cycle.
inline constexpr QLatin1String kWhichUploader("whichUploader");
inline constexpr QLatin1String kFromHighResUploader("fromHighResUploader");
inline constexpr QLatin1String kFromDigitalDownloadUploader("fromDigitalDownloadUploader");

} // namespace UploadItemInfoKeys

// The keys inside the item's "uploadInfo" dictionary (the picture's own upload
// dictionary, copied from its embedded metadata).
namespace UploadInfoKeys {
inline constexpr QLatin1String kSiteSelector("f");
inline constexpr QLatin1String kOriginalPath("OriginalPath");
inline constexpr QLatin1String kEmail("email");
inline constexpr QLatin1String kGroupcodeLower("groupcode");
inline constexpr QLatin1String kGroupCode("groupCode");
inline constexpr QLatin1String kTicketNumber("ticketNumber");
inline constexpr QLatin1String kGroupCodeMembers("groupCodeMembers");
inline constexpr QLatin1String kUserdata("userdata");
inline constexpr QLatin1String kVersion("Version");
} // namespace UploadInfoKeys

// The keys inside the item's "edTelvanixInfo" dictionary (the picture's
// custom-customer block).
namespace TelvanixInfoKeys {
inline constexpr QLatin1String kPrefCustomFuseAction("prefCustomFuseAction");
inline constexpr QLatin1String kPrefCustomerIdKey("prefCustomerIdKey");
inline constexpr QLatin1String kEmails("emails");
inline constexpr QLatin1String kEmail("email");
inline constexpr QLatin1String kCode("code");
inline constexpr QLatin1String kAccount("account");
} // namespace TelvanixInfoKeys
