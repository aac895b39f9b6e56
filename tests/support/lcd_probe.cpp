/*
 * Recognises what the display shows by comparing window pixels with the generated glyph pictures,
 * which are loaded on first use and kept. A cell is read by trying the glyphs one after another at
 * its position until one fits.
 */
#include "tests/support/lcd_probe.h"

#include <array>
#include <map>

#include "platform/rtl/paths.h"

namespace {

const char* ShortName(Glyph g)
{
    // Indexed by the glyph's number, so the order must follow the Glyph enumeration.
    static const char* names[GlyphCount] = {"LEDGOFF", "LEDGON", "LEDROFF", "LEDRON", " ", "0", "1", "2", "3", "4", "5",
                                            "6", "7", "8", "9", "A", "V", "W", "O", ".", ">", "K", "I",
                                            "e", "s", "t", "r", "o", "v", "b", "y", "P", "l", "i", "n"};
    return names[static_cast<int>(g)];
}

}  // namespace

const QImage& GlyphPicture(Glyph glyph)
{
    static std::map<int, QImage> cache;
    auto it = cache.find(static_cast<int>(glyph));
    if (it == cache.end()) {
        std::string name = GlyphFileName(glyph);
        for (char& c : name)
            if (c == '\\') c = '/';
        // Case-insensitive lookup in the generated folder, as the program does.
        const std::string path = ResolvePath(std::string(KESTROV_PICTURES_DIR) + "/" + name);
        // A picture that fails to load is kept as a null image and then matches nowhere.
        // References handed out stay valid, as a std::map does not move its elements.
        it = cache.emplace(static_cast<int>(glyph), QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32)).first;
    }
    return it->second;
}

bool GlyphShownAt(const QImage& window, Glyph glyph, unsigned entry)
{
    const QImage& pic = GlyphPicture(glyph);
    if (pic.isNull()) return false;
    // The bottom left pixel gives the key colour, whose pixels are skipped.
    const QRgb key = pic.pixel(0, pic.height() - 1);
    const int x0 = LcdPositions[entry].x, y0 = LcdPositions[entry].y;
    bool any = false;
    for (int y = 0; y < pic.height(); ++y) {
        for (int x = 0; x < pic.width(); ++x) {
            const QRgb p = pic.pixel(x, y);
            if (p == key) continue;
            any = true;
            if (window.pixel(x0 + x, y0 + y) != p) return false;
        }
    }
    // False for a picture made only of key colour, which would otherwise match everywhere.
    return any;
}

std::optional<Glyph> GlyphAt(const QImage& window, unsigned entry)
{
    // If several glyphs fit, the lowest number wins.
    for (int g = 0; g < GlyphCount; ++g) {
        if (GlyphShownAt(window, static_cast<Glyph>(g), entry)) return static_cast<Glyph>(g);
    }
    return std::nullopt;
}

std::string GlyphName(std::optional<Glyph> glyph) { return glyph ? ShortName(*glyph) : "(nothing)"; }

std::string ReadCells(const QImage& window)
{
    std::string out;
    for (unsigned entry = 0; entry < 32; ++entry) {
        const auto g = GlyphAt(window, entry);
        // Only the first letter is used, so all four LED glyphs read as 'L'.
        out += g ? ShortName(*g)[0] : '?';
    }
    return out;
}
