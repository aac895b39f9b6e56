/*
 * Composes one large picture for checking the others by eye: the main window in three states, one
 * below the other, then a strip with the secondary windows' pictures. DrawPreview files the
 * pictures by name in an Album, and MainWindow paints one Screen from it, starting with the skin
 * and laying the display, lamps, labels and buttons on top. Keyed pictures pass through WithoutKey
 * before painting. A name that is not in the album ends the preview with an exception.
 */
#include "tools/pictures/art.h"
#include "tools/pictures/layout.h"
#include "tools/pictures/pictures.h"

#include <QLinearGradient>
#include <QPainter>

#include <map>
#include <stdexcept>

namespace {

using Album = std::map<std::string, QImage>;

// What the program does with a picture: its bottom-left colour is not painted.
QImage WithoutKey(const QImage& picture)
{
    // The format needs an alpha channel, as the key pixels are made fully transparent below.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = out.pixel(0, out.height() - 1);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The comparison is exact and covers the whole picture, so an inner pixel of the key
            // colour vanishes as well.
            if (line[x] == key) line[x] = 0;
        }
    }
    return out;
}

// Throws for an unknown name, so a misspelt or forgotten picture is reported and not just left
// out. The reference points into the album and holds as long as that entry does.
const QImage& Get(const Album& album, const std::string& name)
{
    const auto it = album.find(name);
    if (it == album.end()) throw std::runtime_error("preview: no picture " + name);
    return it->second;
}

// A flat button shows one glyph of its strip, centred.
void Button(QPainter& p, const Album& album, const char* control, const std::string& file, int glyph, int glyphs)
{
    const QImage& strip = Get(album, file);
    // The glyphs lie side by side at equal width: in a strip of two, glyph 1 starts at half the
    // width.
    const int width = strip.width() / glyphs;
    for (const ControlPlace& c : kButtons) {
        if (std::string(c.name) != control) continue;
        // Cut first, keyed second, so that the key is taken from the glyph's own bottom-left
        // pixel.
        const QImage one = WithoutKey(strip.copy(glyph * width, 0, width, strip.height()));
        // The + 1 rounds an odd remainder up: 11 spare pixels give an offset of 6. The 100 x 18
        // about plate in its 100 x 18 place gives (0 + 1) / 2 = 0.
        p.drawImage(c.rect.x() + (c.rect.width() - width + 1) / 2, c.rect.y() + (c.rect.height() - one.height() + 1) / 2, one);
    }
}

// One state of the window. The cells name glyph files without folder or extension, 16 for the
// upper line, then 16 for the lower.
struct Screen {
    bool connected;
    bool backlight;
    bool rx, error;
    const char* cells[32];
};

void MainWindow(QPainter& p, const Album& album, const Screen& s)
{
    p.drawImage(0, 0, WithoutKey(Get(album, "BMP/Skin.bmp")));
    p.fillRect(kDisplayGlass, s.backlight ? QColor(0, 0, 255) : QColor(0, 0, 128));
    for (int n = 0; n < 32; ++n) {
        const QPoint at(25 + 40 * (n % 16), n < 16 ? 20 : 64);
        p.drawImage(at, WithoutKey(Get(album, std::string("LCD/") + s.cells[n] + ".bmp")));
    }
    p.drawImage(kRxLamp.topLeft(), WithoutKey(Get(album, s.rx ? "BMP/LEDGON.bmp" : "BMP/LEDGOFF.bmp")));
    p.drawImage(kErrorLamp.topLeft(), WithoutKey(Get(album, s.error ? "BMP/LEDRON.bmp" : "BMP/LEDROFF.bmp")));
    p.setPen(QColor(192, 192, 192));
    p.setFont(PanelFont(11, false));
    p.drawText(kRxLabel, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QStringLiteral("RX"));
    p.drawText(kErrorLabel, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QStringLiteral("Error"));
    Button(p, album, "ExitBtn", "BMP/Exit.bmp", 0, 1);
    // While connected, Connect and Config show their second glyph and Disconnect its first;
    // otherwise it is the other way round.
    Button(p, album, "ConnectBtn", "BMP/Connect.bmp", s.connected ? 1 : 0, 2);
    Button(p, album, "DisconnectBtn", "BMP/Disconnect.bmp", s.connected ? 0 : 1, 2);
    Button(p, album, "ConfigBtn", "BMP/Config.bmp", s.connected ? 1 : 0, 2);
    Button(p, album, "BackLightBtn", s.backlight ? "BMP/BLON.bmp" : "BMP/BLOFF.bmp", 0, 1);
    Button(p, album, "SpeedButton1", "BMP/Graph.bmp", 0, 1);
    Button(p, album, "AboutBtn", "BMP/About.bmp", 0, 1);
}

constexpr Screen kIdle{false, true, false, false,
    {"Blank", "Blank", "Blank", "K", "le", "ls", "lt", "lr", "lo", "lv", "Blank", "Blank", "Blank", "Blank", "Blank", "Blank",
     "Blank", "Blank", "Blank", "Blank", "Blank", "Blank", "Blank", "lb", "ly", "Blank", "P", "le", "ll", "ll", "li", "ln"}};
// The numbers agree with each other: 12.34 V at 1.234 A is 15.23 W and 10.0 ohms.
constexpr Screen kReading{true, false, true, true,
    {"Blank", "1", "2", "Dot", "3", "4", "V", "Blank", "Blank", "1", "Dot", "2", "3", "4", "A", "Blank",
     "Blank", "1", "5", "Dot", "2", "3", "W", "Blank", "Blank", "Blank", "1", "0", "Dot", "0", "Ohm", "Blank"}};
// 9.99 V at 0.001 A would be 9990 ohms, so the resistance field shows the Bigger glyph with 1 K.
constexpr Screen kOverRange{true, true, true, false,
    {"Blank", "Blank", "9", "Dot", "9", "9", "V", "Blank", "Blank", "0", "Dot", "0", "0", "1", "A", "Blank",
     "Blank", "Blank", "0", "Dot", "0", "0", "W", "Blank", "Blank", "Blank", "Bigger", "Blank", "1", "K", "Ohm", "Blank"}};

}  // namespace

QImage DrawPreview(const std::vector<Picture>& pictures)
{
    Album album;
    for (const Picture& picture : pictures) album[picture.name] = picture.image;

    constexpr int kMargin = 16;
    constexpr int kRow = 174 + kMargin;
    // Three rows of 190 after a margin of 16 put the strip at y = 586; it is 50 high and the
    // picture ends at 646.
    QImage out(684 + 2 * kMargin, kMargin + 3 * kRow + 60, QImage::Format_RGB32);
    QPainter p(&out);
    QLinearGradient desk(0, 0, 0, out.height());
    desk.setColorAt(0, QColor(98, 120, 140));
    desk.setColorAt(1, QColor(52, 64, 78));
    p.fillRect(out.rect(), desk);
    int y = kMargin;
    for (const Screen* s : {&kIdle, &kReading, &kOverRange}) {
        p.save();
        // Shifts the origin so that MainWindow can use plain client coordinates. Without the save
        // and restore around it the shifts would add up from row to row.
        p.translate(kMargin, y);
        MainWindow(p, album, *s);
        p.restore();
        y += kRow;
    }
    // the secondary windows' pictures on a button face
    p.fillRect(QRect(kMargin, y, 684, 50), kFaceColour);
    int x = kMargin + 10;
    for (const char* name : {"BMP/Logo.bmp", "BMP/Close.bmp", "BMP/Print.bmp", "BMP/Icon.bmp", "BMP/Exit.bmp"}) {
        // The logo is painted with its frame, the other pictures without their key colour.
        const QImage picture = std::string(name) == "BMP/Logo.bmp" ? Get(album, name) : WithoutKey(Get(album, name));
        p.drawImage(x, y + 8, picture);
        x += picture.width() + 20;
    }
    p.drawImage(x, y - 4, DrawIcon(56));
    return out;
}
