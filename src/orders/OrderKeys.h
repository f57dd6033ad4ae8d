#pragma once

#include <QLatin1String>

// The names of the order services' replies and of the order records, named
// once. The keys the order records share with the upload record
// ("edImageId", "whichUploader"...) are in net/UploadItemInfoKeys.h.
namespace OrderKeys {

// Elements of a hi-res order reply.
inline constexpr QLatin1String kV4QueryFuseAction("orders.v4check");
inline constexpr QLatin1String kImage("image");   // an order of the v4 form
inline constexpr QLatin1String kOrder("order");   // an order of the older form
inline constexpr QLatin1String kStatus("status");
inline constexpr QLatin1String kMessage("message");
inline constexpr QLatin1String kImageId("imageid");
inline constexpr QLatin1String kOrderId("orderid");
inline constexpr QLatin1String kPictureId("pictureid");
inline constexpr QLatin1String kLocalFileLocation("localfilelocation");
inline constexpr QLatin1String kFileName("filename");
inline constexpr QLatin1String kEvent("event");

// Form fields of the hi-res query and upload.
inline constexpr QLatin1String kFuseAction("fuseaction");
inline constexpr QLatin1String kUserName("username");
inline constexpr QLatin1String kPassword("password");
inline constexpr QLatin1String kImgFile("imgfile");

// A digital-download order ("digitaldownload" element) and its confirmation.
inline constexpr QLatin1String kDigitalDownload("digitaldownload");
inline constexpr QLatin1String kDdId("id");
inline constexpr QLatin1String kDdClient("client");
inline constexpr QLatin1String kDdEvent("event");
inline constexpr QLatin1String kDdEmail("email");
inline constexpr QLatin1String kConfirmId("ddid");
inline constexpr QLatin1String kConfirmStatus("status");
inline constexpr QLatin1String kConfirmMessage("msg");
inline constexpr QLatin1String kConfirmDataPart("data");
inline constexpr QLatin1String kConfirmArrayLookupKey("datakey");
inline constexpr QLatin1String kConfirmArrayLookupName("data");

// The metadata embedded in a prepared copy: {"uploadInfo": {"f": "fq5-3",
// "email": ..., "id": ...}} selects the sister-site upload with login set 4.
inline constexpr QLatin1String kPreparedSiteSelector("fq5-3");

// The working dictionary of a digital-download check and its order records.
inline constexpr QLatin1String kLocalItems("localItems");
inline constexpr QLatin1String kHttpResponseAsString("httpResponseAsString");
inline constexpr QLatin1String kMyXmlDocAsString("myXmlDocAsString");
inline constexpr QLatin1String kHttpReturnDataAsString("httpReturnDataAsString");

// Diagnostic copies of the order traffic, in the log folder.
inline constexpr QLatin1String kHiResPostBodyFile("hiresPostBody.txt");
inline constexpr QLatin1String kHiResResponseFile("hiresOrderResponse.txt");
inline constexpr QLatin1String kDdResponseFile("ddOrderResponse.txt");
inline constexpr QLatin1String kDdConfirmBodyFile("postBodyForConfirmDD.txt");
inline constexpr QLatin1String kDdConfirmResponseFile("orderResponseDD.txt");
// In the temporary folder.
inline constexpr QLatin1String kLastDownloadOrdersFile("LastDownloadOrders.plist");

// The bundle's script that finds the pictures of a base ID.
inline constexpr QLatin1String kFindFilesScript("findfiles.sh");
inline constexpr QLatin1String kFindFilesDepth("100");

} // namespace OrderKeys
