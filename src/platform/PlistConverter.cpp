/*
 * Converts between libplist trees and QVariant in both directions, and builds reading and writing
 * on that. Reading takes bytes through size limits, PlistInputCheck::problem, plist_from_memory
 * and the recursive toVariant. Writing takes a QVariant through the recursive fromVariant to
 * plist_to_xml or plist_to_bin. Each tree is held by a PlistPtr, so it is freed on every return.
 * Both walks count depth from 1 and give up past kMaxNesting, and fromVariant refuses strings and
 * keys holding a NUL character, just as reading does.
 */
#include "PlistConverter.h"

#include "PlistInputCheck.h"
#include "RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kPlistEpoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

struct PlistDeleter {
    // Lets a std::unique_ptr own a plist tree and free it with plist_free.
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The same limit as the input check, so this walk agrees with what the check lets through.
constexpr int kMaxNesting = PlistInputCheck::kMaxNesting;

// The input check keeps NUL characters and deep nesting out; the guards here
// hold should libplist ever hand over a tree the check did not foresee.
std::optional<QVariant> toVariant(plist_t node, int depth = 1)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        // The accessor with a length never asserts on an inner NUL.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        if (!s)
            return QVariant(QString());
        // A NUL inside the string fails the whole conversion rather than cutting the text there.
        if (std::memchr(s, 0, size_t(length)))
            return std::nullopt;
        return QVariant(QString::fromUtf8(s, qsizetype(length)));
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        // A null buffer with length 0 gives an empty array; the buffer libplist allocated is freed
        // once it is copied.
        QByteArray bytes(d ? d : "", qsizetype(len));
        free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Microseconds are truncated to milliseconds: sec 1 with usec 500999 gives 1500 ms past
        // the epoch.
        return QVariant(kPlistEpoch.addMSecs(qint64(sec) * 1000 + usec / 1000));
    }
    case PLIST_ARRAY: {
        // The root is at depth 1, so kMaxNesting levels pass and the next level fails.
        if (depth > kMaxNesting)
            return std::nullopt;
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        if (depth > kMaxNesting)
            return std::nullopt;
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            // Iteration ends when no value comes back; the key of that last step is still freed.
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            auto item = toVariant(value, depth + 1);
            const QString k = QString::fromUtf8(key ? key : "");
            free(key);
            // The iterator is freed on this early return too; key has already been freed above.
            if (!item) {
                free(it);
                return std::nullopt;
            }
            map.insert(k, *item);
        }
        free(it);
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

plist_t fromVariant(const QVariant &value, int depth = 1)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString: {
        // libplist would cut the text at a NUL character.
        const QByteArray text = value.toString().toUtf8();
        return text.contains('\0') ? nullptr : plist_new_string(text.constData());
    }
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = kPlistEpoch.msecsTo(value.toDateTime());
        // Seconds are rounded toward minus infinity so that the microsecond part stays
        // non-negative: -1500 ms gives sec -2 and 500000 µs, not -1 and -500000.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth > kMaxNesting)
            return nullptr;
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t node = fromVariant(item, depth + 1);
            // One unconvertible element fails the whole array, and what was built so far is freed.
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        if (depth > kMaxNesting)
            return nullptr;
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QByteArray key = it.key().toUtf8();
            // A key holding a NUL fails the dictionary just as an unconvertible value does.
            plist_t node = key.contains('\0') ? nullptr : fromVariant(it.value(), depth + 1);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            // The node now belongs to dict and is freed along with it.
            plist_dict_set_item(dict, key.constData(), node);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

std::optional<QByteArray> readFile(const QString &path, QString *problem)
{
    // A property list larger than libplist takes is refused unread.
    return RegularFile::readAll(path, problem, std::numeric_limits<uint32_t>::max());
}

void setProblem(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
}

} // namespace

std::optional<QVariant> PlistConverter::fromData(const QByteArray &bytes, QString *problem)
{
    // libplist takes the length as uint32_t, so a longer array is refused before the cast below.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        setProblem(problem, bytes.isEmpty() ? QStringLiteral("it is empty") : QStringLiteral("it is too large"));
        return std::nullopt;
    }
    const QString unsafe = PlistInputCheck::problem(bytes);
    if (!unsafe.isEmpty()) {
        setProblem(problem, unsafe);
        return std::nullopt;
    }
    plist_t root = nullptr;
    // root stays null when the bytes parse as neither XML nor binary.
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root) {
        setProblem(problem, QStringLiteral("it is not a property list"));
        return std::nullopt;
    }
    // From here on the tree is freed on every path, including after a failed conversion.
    PlistPtr guard(root);
    auto value = toVariant(root);
    if (!value)
        setProblem(problem, QStringLiteral("it holds a value that has no place in a property list"));
    return value;
}

std::optional<QVariantMap> PlistConverter::dictionaryFromData(const QByteArray &bytes, QString *problem)
{
    auto v = fromData(bytes, problem);
    if (!v)
        return std::nullopt;
    // Any other valid top-level value, such as an array, is refused with its own reason.
    if (v->typeId() != QMetaType::QVariantMap) {
        setProblem(problem, QStringLiteral("it is not a dictionary"));
        return std::nullopt;
    }
    return v->toMap();
}

std::optional<QVariant> PlistConverter::fromFile(const QString &path, QString *problem)
{
    const auto bytes = readFile(path, problem);
    // When reading fails, readFile has already set *problem, and fromData is not reached to
    // overwrite it.
    return bytes ? fromData(*bytes, problem) : std::nullopt;
}

std::optional<QVariantMap> PlistConverter::dictionaryFromFile(const QString &path, QString *problem)
{
    const auto bytes = readFile(path, problem);
    return bytes ? dictionaryFromData(*bytes, problem) : std::nullopt;
}

QByteArray PlistConverter::toXml(const QVariant &value)
{
    PlistPtr root(fromVariant(value));
    // A value with no property-list form yields an empty array, which writeXmlFile treats as
    // failure.
    if (!root)
        return {};
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &len);
    // The bytes are copied so that libplist's buffer can be freed with libplist's own function.
    QByteArray out(xml, qsizetype(len));
    plist_to_xml_free(xml);
    return out;
}

QByteArray PlistConverter::toBinary(const QVariant &value)
{
    PlistPtr root(fromVariant(value));
    if (!root)
        return {};
    char *bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(static_cast<plist_t>(root.get()), &bin, &len);
    QByteArray out(bin, qsizetype(len));
    plist_to_bin_free(bin);
    return out;
}

bool PlistConverter::writeXmlFile(const QVariant &value, const QString &path)
{
    const QByteArray xml = toXml(value);
    if (xml.isEmpty())
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The temporary file takes the permissions of the file it replaces (or
    // the umask's); set them before a byte of the content is in it.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Discards the temporary file and leaves any existing file at path untouched.
        f.cancelWriting();
        return false;
    }
    f.write(xml);
    // Renames the temporary file over path; a failed write makes this return false and leaves the
    // target as it was.
    return f.commit();
}

bool PlistConverter::isPropertyList(const QVariant &value)
{
    // Builds a whole tree and frees it again, just to learn whether conversion succeeds.
    PlistPtr root(fromVariant(value));
    return root != nullptr;
}
