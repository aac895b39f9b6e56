/*
 * Paints the main window's background: a brushed metal panel with recesses for the display,
 * buttons and lamps, surrounded by the black that the window treats as see-through. DrawSkin works
 * in layers, from the bare body and its brushing to the rim, recesses, screws and lettering. One
 * mask made from the panel's outline tells Brush and CutOut which pixels belong to the panel. The
 * recesses take their places from layout.h, so moving a control there moves its well too.
 */
#include "tools/pictures/art.h"
#include "tools/pictures/layout.h"
#include "tools/pictures/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdint>

namespace {

constexpr int kWidth = 684;
constexpr int kHeight = 174;
// The client area is one pixel smaller than the picture; the panel stays inside it.
const QRectF kPanel(1, 1, 681, 171);
constexpr qreal kPanelRadius = 16;
// Nothing inside the panel may be black: black is the window's see-through colour.
constexpr int kDarkest = 8;

// A recess: a wall shaded dark at the top and lit at the bottom, then a flat floor.
void Recess(QPainter& p, const QRectF& outer, qreal radius, QColor floor, qreal wall = 1.5)
{
    QLinearGradient walls(outer.topLeft(), outer.bottomLeft());
    walls.setColorAt(0, QColor(6, 6, 8));
    walls.setColorAt(0.5, QColor(14, 15, 17));
    walls.setColorAt(1, QColor(86, 89, 96));
    p.setPen(Qt::NoPen);
    p.setBrush(walls);
    p.drawRoundedRect(outer, radius, radius);
    p.setBrush(floor);
    // The floor is the outer shape drawn in by the wall's width, which leaves the gradient visible
    // only as a rim around it.
    p.drawRoundedRect(outer.adjusted(wall, wall, -wall, -wall), radius - wall / 2, radius - wall / 2);
}

void PanelBody(QPainter& p, const QPainterPath& panel)
{
    // Runs over the whole picture height, so the stop at 0.12 falls near y = 21: a quick fall from
    // the light top edge, then a slow one.
    QLinearGradient body(0, 0, 0, kHeight);
    body.setColorAt(0, QColor(60, 63, 69));
    body.setColorAt(0.12, QColor(47, 49, 54));
    body.setColorAt(1, QColor(29, 30, 34));
    p.fillPath(panel, body);
}

// Fine horizontal brushing, the same on every run.
void Brush(QImage& image, const QImage& mask)
{
    // A fixed seed for a xorshift generator gives the same picture each time. It must not be zero,
    // since xorshift never leaves zero.
    std::uint32_t seed = 0x2545F491u;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int y = 0; y < kHeight; ++y) {
        // Each row gets an offset from -2 to 2, and each run of 7 pixels within it another from -1
        // to 1, so a channel changes by 3 at most.
        const int streak = static_cast<int>(next() % 5) - 2;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* m = mask.constScanLine(y);
        int run = 0;
        for (int x = 0; x < kWidth; ++x) {
            // Drawn before the mask test, so pixels outside the panel use up random numbers too
            // and the pattern does not depend on the outline.
            if (x % 7 == 0) run = static_cast<int>(next() % 3) - 1;
            // Pixels only partly covered by the panel keep their antialiased colour.
            if (m[x] < 255) continue;
            const int d = streak + run;
            const auto c = [&](int v) { return qBound(0, v + d, 255); };
            line[x] = qRgb(c(qRed(line[x])), c(qGreen(line[x])), c(qBlue(line[x])));
        }
    }
}

void Rim(QPainter& p, const QPainterPath& panel)
{
    p.setBrush(Qt::NoBrush);
    // The dark line is centred on the outline, so half of it falls outside, where CutOut later
    // blackens it. The lighter line sits 2 pixels further in.
    p.setPen(QPen(QColor(12, 12, 14), 2));
    p.drawPath(panel);
    QLinearGradient light(0, 0, 0, kHeight);
    light.setColorAt(0, QColor(120, 124, 132));
    light.setColorAt(0.25, QColor(70, 73, 80));
    light.setColorAt(1, QColor(36, 37, 41));
    p.setPen(QPen(QBrush(light), 1));
    p.drawRoundedRect(kPanel.adjusted(2, 2, -2, -2), kPanelRadius - 2, kPanelRadius - 2);
}

void DisplayWindow(QPainter& p)
{
    // bezel recess, the LCD module's dark frame, then the glass the program paints over
    Recess(p, QRectF(11.5, 8.5, 663, 107), 7, QColor(19, 20, 23), 2);
    // From here each layer is smaller than the last: frame, thin edge, glass. Recess has left the
    // pen off, so none of them gets an outline. The frame colour is built on kDarkest, so CutOut
    // leaves it unchanged.
    p.setBrush(QColor(kDarkest, kDarkest + 1, kDarkest + 3));
    p.drawRoundedRect(QRectF(kDisplayGlass).adjusted(-4, -4, 4, 4), 2, 2);
    p.setBrush(QColor(40, 42, 48));
    p.drawRect(QRectF(kDisplayGlass).adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(kDisplayGlass, QColor(10, 14, 52));
    p.setRenderHint(QPainter::Antialiasing, true);
}

void Wells(QPainter& p)
{
    for (const ControlPlace& c : kButtons) {
        // The recess begins 2.5 pixels outside the control and its wall takes 1.5, so the floor
        // reaches 1 pixel past the control.
        const QRectF r = QRectF(c.rect).adjusted(-2.5, -2.5, 2.5, 2.5);
        Recess(p, r, 5, kWellColour);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The recess floor has round corners that cut into the control's rectangle. This square
        // fill makes it one flat colour throughout, which the button pictures rely on to blend in.
        p.fillRect(c.rect, kWellColour);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    for (const QRect& lamp : {kRxLamp, kErrorLamp}) {
        // The conversion to QRectF matters: the centre of the RX lamp becomes x = 448, where the
        // integer QRect would give 447 and shift the socket.
        const QPointF centre = QRectF(lamp).center();
        // A square of 19 with radius 9.5 is a circle. Less the wall of 1.5 on each side, its floor
        // is 16 across, the size of a lamp picture.
        Recess(p, QRectF(centre - QPointF(9.5, 9.5), QSizeF(19, 19)), 9.5, kSocketColour);
    }
}

void Screw(QPainter& p, QPointF centre)
{
    QRadialGradient head(centre - QPointF(1.2, 1.6), 5);
    head.setColorAt(0, QColor(150, 154, 162));
    head.setColorAt(1, QColor(54, 56, 62));
    p.setPen(QPen(QColor(14, 14, 16), 1));
    p.setBrush(head);
    p.drawEllipse(centre, 4, 4);
    p.setPen(QPen(QColor(22, 23, 26), 1.3));
    p.drawLine(centre + QPointF(-2.6, 1.2), centre + QPointF(2.6, -1.2));
}

// Lettering printed on the panel, with a faint shadow so it sits on the metal.
void Print(QPainter& p, const QRect& box, const QString& text, const QFont& font, int flags)
{
    p.setFont(font);
    // The shadow goes first and one pixel lower, so the lettering covers all but its lower edge.
    p.setPen(QColor(14, 15, 17));
    p.drawText(box.translated(0, 1), flags, text);
    p.setPen(QColor(156, 160, 168));
    p.drawText(box, flags, text);
}

// Both boxes end at y = 132, just above the about and exit wells, whose walls begin at 133.5. The
// boxes overlap in x, but the texts are aligned to opposite ends.
void Brand(QPainter& p)
{
    QFont name = PanelFont(10, true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    Print(p, QRect(486, 118, 100, 14), QStringLiteral("KESTROV"), name, Qt::AlignLeft | Qt::AlignVCenter);
    QFont kind = PanelFont(9, false);
    kind.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    Print(p, QRect(570, 118, 70, 14), QStringLiteral("V \u00B7 A \u00B7 W"), kind, Qt::AlignRight | Qt::AlignVCenter);
}

// Everything outside the panel becomes pure black, everything inside at least kDarkest.
void CutOut(QImage& image, const QImage& mask)
{
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* m = mask.constScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            // Cutting at half coverage gives a hard edge: blended edge pixels would be nearly
            // black without being see-through.
            if (m[x] < 128) {
                line[x] = qRgb(0, 0, 0);
            } else {
                // Lifts each channel on its own: the (6, 6, 8) at the top of a recess wall becomes
                // (8, 8, 8).
                const auto c = [](int v) { return qMax(v, kDarkest); };
                line[x] = qRgb(c(qRed(line[x])), c(qGreen(line[x])), c(qBlue(line[x])));
            }
        }
    }
}

}  // namespace

QImage DrawSkin()
{
    QPainterPath panel;
    panel.addRoundedRect(kPanel, kPanelRadius, kPanelRadius);

    QImage mask(kWidth, kHeight, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        // This painter and the two below end with their blocks, before the pixels are read or
        // changed directly.
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.fillPath(panel, Qt::white);
    }

    QImage skin(kWidth, kHeight, QImage::Format_RGB32);
    skin.fill(Qt::black);
    {
        QPainter p(&skin);
        p.setRenderHint(QPainter::Antialiasing);
        PanelBody(p, panel);
    }
    // Brushed before the details are drawn, so recesses, screws and lettering stay smooth.
    Brush(skin, mask);
    {
        QPainter p(&skin);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        Rim(p, panel);
        DisplayWindow(p);
        Wells(p);
        Screw(p, QPointF(17.5, 150.5));
        Screw(p, QPointF(665.5, 150.5));
        Brand(p);
    }
    // Must come last, since anything painted later could bring black back into the panel or colour
    // outside it.
    CutOut(skin, mask);
    return skin;
}
