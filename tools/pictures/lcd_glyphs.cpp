#include "tools/pictures/dot_font.h"
#include "tools/pictures/layout.h"
#include "tools/pictures/pictures.h"

namespace {

// The dots are square with a one-pixel gap, eight rows filling the 44-pixel row height. The
// matrix sits 6 pixels into its 40-pixel cell so the 16 cells centre on the glass.
constexpr int kWidth = 36;
constexpr int kHeight = 42;
constexpr int kDot = 4;
constexpr int kPitch = 5;
constexpr int kLeft = 6;
constexpr int kTop = 1;

// Lit dots are near-white with the cold tint of a blue LCD. Unlit dots sit just off both
// backlight blues (0,0,255 and 0,0,128), so the matrix shows faintly over either.
constexpr QRgb kLit = 0xFFE8F0FF;
constexpr QRgb kUnlit = 0xFF0E1AB0;

}  // namespace

QImage DrawLcdGlyph(const char* patternName)
{
    const DotPattern& rows = DotPatternOf(patternName);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kKeyRgb);
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 5; ++col) {
            const bool lit = (rows[row] >> (4 - col)) & 1;
            const int x0 = kLeft + col * kPitch;
            const int y0 = kTop + row * kPitch;
            for (int y = y0; y < y0 + kDot; ++y) {
                for (int x = x0; x < x0 + kDot; ++x) image.setPixel(x, y, lit ? kLit : kUnlit);
            }
        }
    }
    return image;
}

std::vector<Picture> DrawLcdGlyphs()
{
    static const char* const kNames[] = {
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "V", "W", "Ohm", "Dot", "Bigger", "K", "Inf",
        "Blank", "P", "le", "ls", "lt", "lr", "lo", "lv", "lb", "ly", "ll", "li", "ln",
    };
    std::vector<Picture> glyphs;
    for (const char* name : kNames) glyphs.push_back({std::string("LCD/") + name + ".bmp", DrawLcdGlyph(name)});
    return glyphs;
}
