/*
 * Loads the display's pictures into the main window's Glyphs and draws them at numbered places on
 * its canvas. InitLcdPositions and LoadGlyphSet have to run before painting: without the first
 * every entry sits at 0,0, and without the second nothing is drawn.
 */
#include "display/glyph_set.h"

#include "app/wmain.h"
#include "platform/vcl/graphics.h"

std::array<TLcdPosition, LcdEntries> LcdPositions{};

namespace {

// Indexed by the value of Glyph, so the order here must match the enumeration; a swapped pair
// would draw the wrong picture without any error.
constexpr const char* kGlyphFiles[GlyphCount] = {
    "bmp\\LEDGOFF.bmp", "bmp\\LEDGON.bmp", "bmp\\LEDROFF.bmp", "bmp\\LEDRON.bmp", "LCD\\Blank.bmp",
    "LCD\\0.bmp", "LCD\\1.bmp", "LCD\\2.bmp", "LCD\\3.bmp", "LCD\\4.bmp",
    "LCD\\5.bmp", "LCD\\6.bmp", "LCD\\7.bmp", "LCD\\8.bmp", "LCD\\9.bmp",
    "LCD\\A.bmp", "LCD\\V.bmp", "LCD\\W.bmp", "LCD\\Ohm.bmp", "LCD\\Dot.bmp",
    "LCD\\Bigger.bmp", "LCD\\K.bmp", "LCD\\Inf.bmp",
    "LCD\\le.bmp", "LCD\\ls.bmp", "LCD\\lt.bmp", "LCD\\lr.bmp", "LCD\\lo.bmp", "LCD\\lv.bmp",
    "LCD\\lb.bmp", "LCD\\ly.bmp", "LCD\\P.bmp", "LCD\\ll.bmp", "LCD\\li.bmp", "LCD\\ln.bmp",
};

}  // namespace

const char* GlyphFileName(Glyph glyph) { return kGlyphFiles[static_cast<int>(glyph)]; }

void InitLcdPositions()
{
    // Two rows of 16 cells, 40 pixels apart: entry 3 lies 128 right of the origin, and entry 19 is
    // in the same column 44 lower.
    for (int n = 0; n < 16; ++n) {
        LcdPositions[n] = {LcdOrigin.x + 8 + 40 * n, LcdOrigin.y + 8};
        LcdPositions[n + 16] = {LcdOrigin.x + 8 + 40 * n, LcdOrigin.y + 52};
    }
    // These two are fixed canvas points and do not move with LcdOrigin.
    LcdPositions[32] = {440, 120};
    LcdPositions[33] = {440, 140};
}

void LoadGlyphSet()
{
    // In loading order; a file that fails ends the loading there, so it and the glyphs after it
    // stay empty or absent and draw nothing.
    for (int g = 0; g < GlyphCount; ++g) {
        auto& slot = Form1->Glyphs[static_cast<std::size_t>(g)];
        slot = std::make_unique<TBitmap>();
        slot->Transparent = true;
        slot->TransparentMode = tmAuto;
        slot->LoadFromFile(GlyphFileName(static_cast<Glyph>(g)));
    }
}

TBitmap* GlyphBitmap(Glyph glyph)
{
    if (!Form1) return nullptr;
    return Form1->Glyphs[static_cast<std::size_t>(glyph)].get();
}

void PaintGlyph(Glyph glyph, unsigned entry)
{
    // The entry is unsigned, so a negative number passed in becomes a huge one and is dropped here
    // too.
    if (!Form1 || entry >= LcdEntries) return;
    TBitmap* bitmap = GlyphBitmap(glyph);
    if (!bitmap || bitmap->Empty()) return;
    Form1->Canvas()->Draw(LcdPositions[entry].x, LcdPositions[entry].y, bitmap);
}
