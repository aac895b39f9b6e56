/*
 * Draws the about button's plate, the dot-matrix logo, the close and print symbols and the program
 * icon. DrawPlatePictures collects them under their file names, while DrawIcon also serves callers
 * that want the icon at another size. The logo and the icon share Glass for the display background
 * and DotText for the lettering. The plate and the two symbols are finished by Keyed with the
 * colour of the surface they will lie on.
 */
#include "tools/pictures/art.h"
#include "tools/pictures/dot_font.h"
#include "tools/pictures/layout.h"
#include "tools/pictures/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <string_view>
#include <tuple>

namespace {

constexpr QRgb kLitDot = 0xFFE8F0FF;
// Brighter than the unlit dot of the LCD glyphs, because it has to show faintly over the gradient
// of Glass and not over the plain backlight colours.
constexpr QRgb kUnlitDot = 0xFF1C30E0;

// Dot-matrix text: each character 5 x 8 dots of side `dot` at `pitch`, characters one pitch
// apart. Every cell shows its unlit dots too, as on the real glass.
void DotText(QPainter& p, QPointF origin, std::string_view text, qreal pitch, qreal dot)
{
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A one-character view into the text. DotPatternOf throws std::out_of_range for a
        // character without a pattern, so new lettering may need a new pattern first.
        const DotPattern& rows = DotPatternOf(std::string_view(&text[i], 1));
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 5; ++col) {
                // Bit 4 is the leftmost dot: column 0 shifts by 4, column 4 by 0.
                const bool lit = (rows[row] >> (4 - col)) & 1;
                p.setBrush(QColor::fromRgb(lit ? kLitDot : kUnlitDot));
                // A character advances 6 columns, five dots and one empty. At pitch 6 the third
                // character (i = 2) starts 2 * 6 * 6 = 72 pixels right of the origin.
                p.drawRect(QRectF(origin.x() + (static_cast<qreal>(i) * 6 + col) * pitch, origin.y() + row * pitch,
                                  dot, dot));
            }
        }
    }
}

QLinearGradient Glass(const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(20, 34, 255));
    g.setColorAt(1, QColor(0, 0, 214));
    return g;
}

QImage AboutPlate()
{
    QImage art = Canvas(100, 18);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, 18);
    face.setColorAt(0, QColor(84, 88, 96));
    face.setColorAt(1, QColor(40, 42, 47));
    p.setPen(QPen(QColor(12, 12, 14), 1));
    p.setBrush(face);
    // A 1-pixel pen straddles its path, so the outline runs through pixel centres: at 0.5 it
    // covers exactly the outermost pixels, at 0 it would smear over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, 99, 17), 4, 4);
    p.setPen(QPen(QColor(130, 134, 142), 1));
    p.drawLine(QPointF(4, 1.5), QPointF(96, 1.5));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 132, 220));
    p.drawEllipse(QPointF(12, 9), 6, 6);
    p.setPen(Qt::white);
    p.setFont(PanelFont(10, true));
    p.drawText(QRectF(6, 3, 12, 12), Qt::AlignCenter, QStringLiteral("i"));
    p.setPen(QColor(226, 230, 236));
    p.setFont(PanelFont(11, true));
    p.drawText(QRectF(20, 0, 74, 18), Qt::AlignCenter, QStringLiteral("About"));
    return Keyed(art, kWellColour);
}

// A small 16 x 2 LCD, drawn four times larger and shrunk, so the dots come out soft.
QImage Logo()
{
    constexpr int kScale = 4;
    // Four times 150 x 33, so 600 x 132; the coordinates up to the scaling step are in these
    // larger pixels.
    QImage big(150 * kScale, 33 * kScale, QImage::Format_RGB32);
    big.fill(QColor(20, 21, 24));
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is scaled.
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF glass(2 * kScale, 2 * kScale, 146 * kScale, 29 * kScale);
        p.fillRect(glass, Glass(glass));
        constexpr qreal kPitch = 6;
        // 16 characters of 6 columns less the last gap make 95 columns, and two lines of 8 rows
        // with one between make 17 rows. The text is thus 570 x 102 in a glass of 584 x 116, which
        // leaves 7 pixels on each side.
        const qreal left = glass.left() + (glass.width() - 95 * kPitch) / 2;
        const qreal top = glass.top() + (glass.height() - 17 * kPitch) / 2;
        // Both strings are padded to 16 characters. DotText draws unlit dots for spaces too, so a
        // shorter string would leave bare glass and break the centring.
        DotText(p, QPointF(left, top), "    Kestrov     ", kPitch, kPitch - 1);
        DotText(p, QPointF(left, top + 9 * kPitch), "   by Pellin    ", kPitch, kPitch - 1);
    }
    QImage logo = big.scaled(150, 33, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A one-pixel frame in a colour of its own: shown or keyed out, the logo looks the same.
    const QRgb frame = qRgb(62, 64, 70);
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            // The bottom-left pixel, which serves as the transparent key, belongs to the frame. An
            // inner pixel that happens to have the frame colour is moved by one step of blue,
            // otherwise keying would punch a hole in the logo.
            const bool edge = x == 0 || y == 0 || x == logo.width() - 1 || y == logo.height() - 1;
            if (edge) logo.setPixel(x, y, frame);
            else if (logo.pixel(x, y) == frame) logo.setPixel(x, y, qRgb(62, 64, 71));
        }
    }
    return logo;
}

QImage CloseArt()
{
    QImage art = Canvas(20, 20);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 2, 0, 18);
    face.setColorAt(0, QColor(236, 92, 80));
    face.setColorAt(1, QColor(176, 36, 30));
    p.setPen(QPen(QColor(120, 20, 16), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 3.5, 3.5);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
    p.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
    return Keyed(art, kFaceColour);
}

// Painted from back to front: the sheet going in, the body over its lower edge, the green light,
// then the printed sheet over the body. Changing the order hides the wrong parts.
QImage PrintArt()
{
    QImage art = Canvas(20, 20);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen edge(QColor(60, 62, 68), 1);
    p.setPen(edge);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 1.5, 9, 7));
    QLinearGradient body(0, 7, 0, 15);
    body.setColorAt(0, QColor(150, 155, 164));
    body.setColorAt(1, QColor(80, 84, 92));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 7.5, 17, 8), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 70));
    p.drawEllipse(QPointF(15.5, 10), 1, 1);
    p.setPen(edge);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 12.5, 9, 6.5));
    p.setPen(QPen(QColor(120, 124, 132), 1));
    p.drawLine(QPointF(7, 15), QPointF(13, 15));
    p.drawLine(QPointF(7, 17), QPointF(12, 17));
    return Keyed(art, kFaceColour);
}

}  // namespace

QImage DrawIcon(int size)
{
    // All coordinates are for a 256-pixel square. Other sizes are scaled down or up from it, so
    // the proportions hold: at 32 everything is an eighth.
    constexpr int kDesign = 256;
    QImage art = Canvas(kDesign, kDesign);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient body(0, 36, 0, 220);
        body.setColorAt(0, QColor(78, 82, 90));
        body.setColorAt(1, QColor(30, 31, 35));
        p.setPen(QPen(QColor(14, 14, 16), 6));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(11, 35, 234, 186), 34, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(8, 9, 11));
        p.drawRoundedRect(QRectF(28, 52, 200, 96), 12, 12);
        const QRectF glass(38, 62, 180, 76);
        p.fillRect(glass, Glass(glass));
        // Three characters are 17 columns; at pitch 8.5 the dots run from x = 48 to 191.5, inside
        // the glass that ends at 218.
        DotText(p, QPointF(48, 68), "12V", 8.5, 7.5);
        // A green and a red lamp, alike but for position and colours. Each highlight lies 4 pixels
        // up and left of its lamp's centre.
        for (const auto& [x, core, edge] : {std::tuple{58.0, QColor(200, 255, 190), QColor(20, 150, 40)},
                                            std::tuple{106.0, QColor(255, 200, 190), QColor(170, 20, 14)}}) {
            QRadialGradient led(QPointF(x - 4, 178), 16);
            led.setColorAt(0, core);
            led.setColorAt(1, edge);
            p.setBrush(led);
            p.setPen(QPen(QColor(14, 14, 16), 3));
            p.drawEllipse(QPointF(x, 182), 14, 14);
        }
        QRadialGradient knob(QPointF(184, 172), 34);
        knob.setColorAt(0, QColor(236, 239, 244));
        knob.setColorAt(1, QColor(96, 100, 108));
        p.setBrush(knob);
        p.drawEllipse(QPointF(192, 182), 24, 24);
        p.setPen(QPen(QColor(30, 31, 35), 5, Qt::SolidLine, Qt::RoundCap));
        // The pointer starts at the knob's centre and runs about 17 pixels up and right, staying
        // within the radius of 24.
        p.drawLine(QPointF(192, 182), QPointF(192 + 12, 182 - 12));
    }
    return size == kDesign ? art : art.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::vector<Picture> DrawPlatePictures()
{
    // The icon is drawn with real transparency, which a 24-bit BMP cannot hold, so here it goes
    // through Keyed with a dark grey.
    return {
        {"BMP/About.bmp", AboutPlate()},
        {"BMP/Logo.bmp", Logo()},
        {"BMP/Close.bmp", CloseArt()},
        {"BMP/Print.bmp", PrintArt()},
        {"BMP/Icon.bmp", Keyed(DrawIcon(32), QColor(60, 61, 66))},
    };
}
