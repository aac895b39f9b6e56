/*
 * Paints the four status lamps, green and red, each dark and lit, as 16 x 16 pictures for the
 * sockets of the main window. One routine draws them all, so the two states of a lamp differ only
 * in colours and glint, and swapping them moves nothing on screen.
 */
#include "tools/pictures/art.h"
#include "tools/pictures/layout.h"
#include "tools/pictures/pictures.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

struct LampColours {
    QColor core, body, edge;
};

// A round 3 mm LED in a dark metal ring, lit from the upper left.
QImage Lamp(const LampColours& c, bool lit)
{
    QImage art = Canvas(16, 16);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(8, 8);
    // The gradient centre sits 2 pixels up and left of the ring's own, which puts the bright side
    // there; the dome below repeats the trick.
    QRadialGradient ring(centre - QPointF(2, 2), 9);
    ring.setColorAt(0, QColor(120, 124, 132));
    ring.setColorAt(1, QColor(34, 35, 39));
    p.setPen(QPen(QColor(10, 10, 12), 0.8));
    p.setBrush(ring);
    p.drawEllipse(centre, 7.6, 7.6);

    QRadialGradient dome(centre - QPointF(1.3, 1.5), 6.5);
    dome.setColorAt(0, c.core);
    dome.setColorAt(0.55, c.body);
    dome.setColorAt(1, c.edge);
    p.setPen(Qt::NoPen);
    p.setBrush(dome);
    p.drawEllipse(centre, 5.6, 5.6);
    // The glint is stronger on a lit lamp, alpha 210 against 90.
    p.setBrush(QColor(255, 255, 255, lit ? 210 : 90));
    p.drawEllipse(QPointF(6.2, 5.8), 1.6, 1.1);
    return Keyed(art, kSocketColour);
}

}  // namespace

std::vector<Picture> DrawLampPictures()
{
    return {
        {"BMP/LEDGOFF.bmp", Lamp({QColor(52, 92, 56), QColor(24, 56, 28), QColor(10, 28, 12)}, false)},
        {"BMP/LEDGON.bmp", Lamp({QColor(210, 255, 200), QColor(50, 230, 70), QColor(10, 130, 30)}, true)},
        {"BMP/LEDROFF.bmp", Lamp({QColor(100, 50, 48), QColor(64, 22, 20), QColor(32, 10, 10)}, false)},
        {"BMP/LEDRON.bmp", Lamp({QColor(255, 210, 200), QColor(245, 50, 40), QColor(140, 16, 12)}, true)},
    };
}
