/*
 * Decides, for each hi-res order, which file may be sent. Settings are read once from the
 * preferences. expect gives the batch's locations, and the file-name candidates of v4 orders
 * without a location, to the two resolvers before findV4 or findOlder handle single orders. findV4
 * filters by event, takes a bracketed location as a direct path, and otherwise resolves the
 * location, then the file-name candidate. Every found path passes OrderFileGuard before it becomes
 * Decision.path; otherwise the Decision carries only the reason.
 */
#include "HiResOrderFinder.h"

#include "config/Preferences.h"
#include "files/ItemPath.h"
#include "orders/OrderFileGuard.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MacRomanText.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Names the controller in refusal log lines.
const char kClass[] = "HttpHiResController";
// Where the capture software of old kept its main pictures.
const QString kMainImagesFolder = QStringLiteral("/Applications/ARDO OS X Folder v14/MAIN IMAGES FOLDER \u0192");

bool isDigit(QChar c)
{
    return c.isDigit();
}
} // namespace

HiResOrderFinder::Settings HiResOrderFinder::Settings::fromPreferences()
{
    PreferenceStore &store = PreferenceStore::standard();
    Settings s;
    s.eventFilter = store.boolValue(PrefKey::prefSearchOnlyIfEventIdMatches);
    s.currentEvent = store.stringValue(PrefKey::userEnteredEventName);
    s.methodTag = Preferences::getPrefSearchPathMethodTag();
    s.alternateFolder = Preferences::getPrefNoxHiResAlternatePath1();
    // The folder that holds the app bundle, searched last by the file-name fallback.
    s.bundleParentFolder = QFileInfo(Bundle::mainBundle().path()).absolutePath();
    return s;
}

// Both resolvers use the same method. They stay apart so that file-name candidates are expected
// separately from ordered locations.
HiResOrderFinder::HiResOrderFinder(const Settings &settings)
    : fSettings(settings)
    , fResolver(OriginalItemResolver::Method::fromTag(settings.methodTag))
    , fFallbackResolver(OriginalItemResolver::Method::fromTag(settings.methodTag))
{
}

// Trimmed and case-insensitive: " Gala " matches "gala". Two blank events never match, so with the
// filter on and no current event, every order is skipped.
bool HiResOrderFinder::eventMatches(const QString &orderEvent, const QString &currentEvent)
{
    const QString order = orderEvent.trimmed();
    const QString current = currentEvent.trimmed();
    return !order.isEmpty() && !current.isEmpty() && order.compare(current, Qt::CaseInsensitive) == 0;
}

// Example: "12345678_0012 copy.JPG" is cut at the space (which wins over "copy") to
// "12345678_0012". The part before "_" gives the digits "12345678", so the result is
// "12345678/12345678_0012.jpg". Only the ends lose their non-digits, and at most eight characters
// are kept. With no digits left, the result is just the cut name plus ".jpg".
QString HiResOrderFinder::fileNameCandidate(const QString &fileName)
{
    QString cut = fileName;
    const qsizetype space = fileName.indexOf(QLatin1Char(' '));
    const qsizetype copy = fileName.indexOf(QLatin1String("copy"));
    if (space >= 0)
        cut = fileName.left(space);
    else if (copy >= 0)
        cut = fileName.left(copy);
    const qsizetype underscore = cut.indexOf(QLatin1Char('_'));
    QString digits = underscore >= 0 ? cut.left(underscore) : cut;
    while (!digits.isEmpty() && !isDigit(digits.front()))
        digits.remove(0, 1);
    while (!digits.isEmpty() && !isDigit(digits.back()))
        digits.chop(1);
    digits.truncate(8);
    const QString relative = digits.isEmpty() ? cut : digits + QLatin1Char('/') + cut;
    return relative + QStringLiteral(".jpg");
}

// Nothing, rather than an empty list, when the method does no folder search or no alternate folder
// is set.
std::optional<QStringList> HiResOrderFinder::searchList() const
{
    const auto method = OriginalItemResolver::Method::fromTag(fSettings.methodTag);
    if (method.folderSearch && !fSettings.alternateFolder.isEmpty())
        return QStringList{fSettings.alternateFolder};
    return std::nullopt;
}

QStringList HiResOrderFinder::fallbackSearchList() const
{
    return {kMainImagesFolder, fSettings.bundleParentFolder};
}

// On refusal the path stays unset and only the reason changes. The location already in decision is
// kept either way.
HiResOrderFinder::Decision HiResOrderFinder::checked(const QString &path, const QStringList &folders,
                                                     const QString &orderedPath, Decision decision)
{
    const QString refusal = OrderFileGuard::refusal(path, folders, orderedPath);
    if (!refusal.isEmpty()) {
        Log::line(QStringLiteral("Inside %1 => REFUSED to send for this order: %2").arg(QLatin1String(kClass), refusal));
        decision.reason = QStringLiteral("refused: %1").arg(refusal);
        return decision;
    }
    decision.path = path;
    decision.reason = QStringLiteral("found [%1]").arg(path);
    return decision;
}

void HiResOrderFinder::expect(const QList<HiResOrder> &orders, bool v4)
{
    // v4 locations are trimmed as findV4 trims them, while older ones stay as findOlder uses them.
    // A candidate is added under the same condition findV4 uses for its fallback.
    QStringList locations, fallbacks;
    for (const HiResOrder &order : orders) {
        const QString location = MacRomanText::percentDecoded(order.location.value_or(QString()));
        locations << (v4 ? location.trimmed() : location);
        if (v4 && order.fileName && location.trimmed().isEmpty())
            fallbacks << fileNameCandidate(*order.fileName);
    }
    fResolver.expectLocations(locations);
    fFallbackResolver.expectLocations(fallbacks);
}

HiResOrderFinder::Decision HiResOrderFinder::findV4(const HiResOrder &order)
{
    Decision decision;
    // The event is checked first, so a skipped order never touches the disk.
    if (fSettings.eventFilter && !eventMatches(order.event.value_or(QString()), fSettings.currentEvent)) {
        decision.reason = fSettings.currentEvent.trimmed().isEmpty()
                              ? QStringLiteral("skipped: only orders of the current event are served, and no event is set")
                              : QStringLiteral("skipped: its event [%1] is not the current event [%2]")
                                    .arg(order.event.value_or(QString()), fSettings.currentEvent);
        return decision;
    }
    if (!order.location) {
        decision.reason = QStringLiteral("skipped: the order has no localfilelocation");
        return decision;
    }
    decision.location = MacRomanText::percentDecoded(*order.location).trimmed();
    // A bracketed location names the file itself. It is checked with no search folders, against
    // itself as the ordered path.
    if (decision.location.startsWith(QLatin1Char('['))) {
        const QString path = ItemPath::withoutBrackets(decision.location);
        return checked(path, {}, path, decision);
    }
    const std::optional<QStringList> list = searchList();
    if (auto found = fResolver.doResolveOriginalPath(decision.location, list))
        return checked(*found, list.value_or(QStringList()), decision.location, decision);
    // Only a blank location falls back to the file name; a location that does not resolve is
    // reported without trying it.
    if (order.fileName && decision.location.isEmpty()) {
        const QString candidate = fileNameCandidate(*order.fileName);
        if (auto found = fFallbackResolver.doResolveOriginalPath(candidate, fallbackSearchList()))
            return checked(*found, fallbackSearchList(), QString(), decision);
        decision.reason = QStringLiteral("not found: neither [%1] nor the file name [%2] as [%3]")
                              .arg(decision.location, *order.fileName, candidate);
        return decision;
    }
    decision.reason = QStringLiteral("not found: [%1]").arg(decision.location);
    return decision;
}

HiResOrderFinder::Decision HiResOrderFinder::findOlder(const HiResOrder &order)
{
    // Unlike findV4: no event filter, no trimming, no bracket form and no fallback. A missing
    // location becomes an empty string.
    Decision decision;
    decision.location = MacRomanText::percentDecoded(order.location.value_or(QString()));
    const std::optional<QStringList> list = searchList();
    if (auto found = fResolver.doResolveOriginalPath(decision.location, list))
        return checked(*found, list.value_or(QStringList()), decision.location, decision);
    decision.reason = QStringLiteral("not found: [%1]").arg(decision.location);
    return decision;
}
