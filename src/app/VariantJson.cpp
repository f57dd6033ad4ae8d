#include "VariantJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

QJsonValue VariantJson::convert(const QVariant &value, Leaf leaf)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), convert(it.value(), leaf));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(convert(item, leaf));
        return array;
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    default:
        return leaf(value);
    }
}
