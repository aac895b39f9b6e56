/*
 * Paints the button glyphs and flattens them into named pictures, without writing a file. Each
 * glyph is painted on its own transparent canvas, in pixels with y growing downwards. Later shapes
 * cover earlier ones, so the order of the draw calls matters: a cable goes first and its end
 * disappears under the body. DrawButtonPictures keys the glyphs onto kWellColour, three of them
 * through Strip, which doubles the width to add the disabled look.
 */
#include "tools/pictures/art.h"
#include "tools/pictures/layout.h"
#include "tools/pictures/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

// top and bottom are y positions on the canvas, not offsets within the shape, so a shape that
// moves needs new ones. Beyond them the end colours simply continue.
QLinearGradient Metal(qreal top, qreal bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, QColor(236, 239, 244));
    g.setColorAt(0.45, QColor(190, 195, 203));
    g.setColorAt(1, QColor(118, 123, 132));
    return g;
}

const QPen kOutline(QColor(10, 11, 13), 1);

// A mains plug seen from the side, prongs pointing right, its cable leaving to the left.
void Plug(QPainter& p, qreal right, qreal cy)
{
    p.setPen(QPen(QColor(150, 155, 164), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, cy), QPointF(right - 18, cy));
    p.setPen(kOutline);
    p.setBrush(QColor(226, 200, 120));
    // The prongs run from right - 7 to right, so right is their tip, and the body ends where they
    // begin.
    p.drawRect(QRectF(right - 7, cy - 6, 7, 3));
    p.drawRect(QRectF(right - 7, cy + 3, 7, 3));
    p.setBrush(Metal(cy - 9, cy + 9));
    QPainterPath body;
    body.moveTo(right - 21, cy - 5);
    body.lineTo(right - 15, cy - 9.5);
    body.lineTo(right - 7, cy - 9.5);
    body.lineTo(right - 7, cy + 9.5);
    body.lineTo(right - 15, cy + 9.5);
    body.lineTo(right - 21, cy + 5);
    body.closeSubpath();
    p.drawPath(body);
}

// The socket the plug goes into, its cable leaving to the right.
void Socket(QPainter& p, qreal left, qreal cy, QColor lamp)
{
    p.setPen(QPen(QColor(150, 155, 164), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(left + 10, cy), QPointF(48, cy));
    p.setPen(kOutline);
    p.setBrush(Metal(cy - 13, cy + 13));
    p.drawRoundedRect(QRectF(left, cy - 13, 12, 26), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    p.drawEllipse(QPointF(left + 6, cy - 9.2), 1.8, 1.8);
}

QImage ConnectArt()
{
    QImage art = Canvas(50, 39);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    Socket(p, 30, 20, QColor(60, 230, 90));
    // The prongs reach x = 31 and the socket starts at 30, so the plug is drawn second to keep its
    // tips visible.
    Plug(p, 31, 20);
    // an arrow pushing the plug home
    p.setPen(QPen(QColor(90, 220, 110), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(8, 6), QPointF(17, 6));
    p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(17.5, 6), QPointF(14, 9)}));
    return art;
}

QImage DisconnectArt()
{
    QImage art = Canvas(50, 39);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    Socket(p, 34, 20, QColor(235, 60, 50));
    // The prongs end at x = 25 and the socket starts at 34, which leaves a gap centred on 29.5;
    // the crosses below share that centre.
    Plug(p, 25, 20);
    // the break, with a red cross over the gap
    p.setPen(QPen(QColor(240, 70, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26.5, 4), QPointF(32.5, 10));
    p.drawLine(QPointF(32.5, 4), QPointF(26.5, 10));
    p.drawLine(QPointF(26.5, 30), QPointF(32.5, 36));
    p.drawLine(QPointF(32.5, 30), QPointF(26.5, 36));
    return art;
}

QImage GearArt()
{
    QImage art = Canvas(25, 22);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(12.5, 11);
    constexpr int kTeeth = 8;
    QPolygonF outline;
    for (int i = 0; i < kTeeth * 4; ++i) {
        // Each tooth takes four points, 11.25 degrees apart: i = 1 and 2 lie on the outer radius
        // at about 5.6 and 16.9 degrees, i = 0 and 3 on the inner one. The 32 points make one full
        // turn. The outer radius of 10 around y = 11 gives the 1 to 21 passed to Metal.
        const double angle = (i - 0.5) * std::numbers::pi / (kTeeth * 2);
        const double r = (i % 4 == 1 || i % 4 == 2) ? 10.0 : 7.4;
        outline << c + QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    QPainterPath gear;
    gear.addPolygon(outline);
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 3.2, 3.2);
    p.setPen(kOutline);
    p.setBrush(Metal(1, 21));
    // The hole is cut out rather than painted, so it stays transparent and Keyed turns it into the
    // key colour.
    p.drawPath(gear.subtracted(hole));
    return art;
}

QImage PowerArt()
{
    QImage art = Canvas(19, 19);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(240, 72, 60);
    p.setPen(QPen(red, 2.3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. From 118
    // degrees, a span of 304 ends at 422, which is 62, leaving a gap of 56 degrees centred on the
    // top for the bar.
    p.drawArc(QRectF(2.5, 3.5, 14, 14), 118 * 16, 304 * 16);  // open at the top
    p.drawLine(QPointF(9.5, 1.8), QPointF(9.5, 9.2));
    return art;
}

QImage ChartArt()
{
    QImage art = Canvas(24, 24);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 155, 164), 1));
    p.setBrush(QColor(6, 10, 12));
    p.drawRoundedRect(QRectF(0.5, 1.5, 23, 21), 2, 2);
    p.setPen(QPen(QColor(0, 96, 96), 1));
    for (qreal y : {7.5, 12.5, 17.5}) p.drawLine(QPointF(2, y), QPointF(22, y));
    // voltage, current and power, in the graph window's colours
    p.setRenderHint(QPainter::Antialiasing, false);
    // The bars share a bottom edge at y = 21 (8 + 13, 12 + 9, 5 + 16), so a new height needs a
    // matching new top.
    p.fillRect(QRect(4, 8, 4, 13), QColor(255, 40, 40));
    p.fillRect(QRect(10, 12, 4, 9), QColor(255, 230, 0));
    p.fillRect(QRect(16, 5, 4, 16), QColor(30, 200, 60));
    return art;
}

// Both states share one outline; lit changes the colours and adds the rays.
QImage BulbArt(bool lit)
{
    QImage art = Canvas(50, 39);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(25, 14.5);
    if (lit) {
        p.setPen(QPen(QColor(255, 214, 90), 2, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 9; ++i) {
            // Runs from 162 to 378 degrees in steps of 27. As y grows downwards, i = 4 at 270
            // degrees points straight up, and the two end rays dip slightly below the centre.
            const double a = std::numbers::pi * (0.9 + 1.2 * i / 8.0);  // a fan over the top
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(c + dir * 13.5, c + dir * 18);
        }
    }
    QPainterPath glass;
    glass.moveTo(20.5, 26);
    glass.cubicTo(20.5, 21, 15, 19.5, 15, 14);
    // The negative sweep goes clockwise from the left side over the top to the right side. The
    // curves before and after it mirror each other around x = 25 and meet the screw base at y =
    // 26.
    glass.arcTo(QRectF(15, 4.5, 20, 20), 180, -180);
    glass.cubicTo(35, 19.5, 29.5, 21, 29.5, 26);
    glass.closeSubpath();
    QRadialGradient fill(c - QPointF(2.5, 3), 12);
    if (lit) {
        fill.setColorAt(0, QColor(255, 255, 235));
        fill.setColorAt(0.55, QColor(255, 232, 120));
        fill.setColorAt(1, QColor(245, 180, 40));
    } else {
        fill.setColorAt(0, QColor(120, 126, 136));
        fill.setColorAt(1, QColor(58, 61, 68));
    }
    p.setPen(QPen(lit ? QColor(200, 140, 20) : QColor(140, 145, 154), 1));
    p.setBrush(fill);
    p.drawPath(glass);
    // filament
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(lit ? QColor(255, 255, 255) : QColor(30, 32, 36), 1.2));
    p.drawPolyline(QPolygonF({QPointF(22.5, 24), QPointF(22.5, 17), QPointF(24, 15), QPointF(25, 17),
                              QPointF(26, 15), QPointF(27.5, 17), QPointF(27.5, 24)}));
    // screw base and contact
    p.setPen(kOutline);
    p.setBrush(Metal(26, 33));
    p.drawRoundedRect(QRectF(20.5, 26, 9, 7), 1.2, 1.2);
    p.setPen(QPen(QColor(90, 94, 102), 1));
    p.drawLine(QPointF(21, 28.5), QPointF(29, 27.5));
    p.drawLine(QPointF(21, 31), QPointF(29, 30));
    p.setPen(kOutline);
    p.setBrush(QColor(70, 73, 80));
    p.drawRoundedRect(QRectF(22.5, 33, 5, 2.5), 1, 1);
    return art;
}

QImage Strip(const QImage& art)
{
    // Greying comes before keying: on a keyed picture it would turn the key colour grey too, and
    // the uncovered pixels could no longer be told apart. A glyph 50 wide gives a strip 100 wide.
    return SideBySide(Keyed(art, kWellColour), Keyed(Greyed(art), kWellColour));
}

}  // namespace

std::vector<Picture> DrawButtonPictures()
{
    return {
        {"BMP/Connect.bmp", Strip(ConnectArt())},
        {"BMP/Disconnect.bmp", Strip(DisconnectArt())},
        {"BMP/Config.bmp", Strip(GearArt())},
        {"BMP/Exit.bmp", Keyed(PowerArt(), kWellColour)},
        {"BMP/Graph.bmp", Keyed(ChartArt(), kWellColour)},
        {"BMP/BLON.bmp", Keyed(BulbArt(true), kWellColour)},
        {"BMP/BLOFF.bmp", Keyed(BulbArt(false), kWellColour)},
    };
}
