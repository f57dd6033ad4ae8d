/*
 * Turns a property-list QVariant into JSON by recursion: maps become objects, lists become arrays,
 * date-times become UTC ISO text, and any other value goes to the caller's leaf function. Depth
 * starts at 1 and grows by one for each map or list level.
 */
#include "VariantJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

QJsonValue VariantJson::convert(const QVariant &value, Leaf leaf)
{
    return convert(value, leaf, 1);
}

QJsonValue VariantJson::convert(const QVariant &value, Leaf leaf, int depth)
{
    const bool container = value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList;
    // Only a container is cut off: with kMaxDepth 128, a list at depth 129 becomes the note, while
    // a scalar at that depth still reaches leaf.
    if (container && depth > kMaxDepth)
        return QStringLiteral("(nested deeper than %1 levels: not shown)").arg(kMaxDepth);
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), convert(it.value(), leaf, depth + 1));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(convert(item, leaf, depth + 1));
        return array;
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    default:
        return leaf(value);
    }
}
