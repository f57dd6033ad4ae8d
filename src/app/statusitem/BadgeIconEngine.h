#pragma once

#include "app/statusitem/StatusBadge.h"

#include <QIconEngine>

// An icon that paints the badge at whatever size the panel asks for,
// instead of scaling one picture.
class BadgeIconEngine : public QIconEngine
{
public:
    explicit BadgeIconEngine(const StatusBadge &badge) : fBadge(badge) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override { return QStringLiteral("ArdoBadge"); }

private:
    StatusBadge fBadge;
};
