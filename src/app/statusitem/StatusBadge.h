#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QPainter;
class QRect;

// The badge of the status item: how many pictures still wait, on a colour
// that tells the cycle's state (green running, yellow waiting to pause, red
// paused or failed). Drawn with a built-in 3-by-5 pixel font, so that it is
// sharp at the panel's small sizes and looks the same on every machine.
class StatusBadge
{
public:
    QString countremainingstring = QStringLiteral("0");
    QString statusstring = QStringLiteral("running");

    // "II" paused with nothing left, "E" failed with nothing left, else the
    // count (shortened to fit: 12345 reads "12k").
    QString getcountstring() const;
    QColor getbackcolor() const;
    // What an operator hovering over the item reads.
    QString toolTip(const QString &appName) const;

    void paint(QPainter *painter, const QRect &rect) const;
    // The badge at size by size pixels, on a transparent ground.
    QImage image(int size) const;

    // A count as the badge shows it, in at most four characters.
    static QString shortCount(const QString &count);
};
