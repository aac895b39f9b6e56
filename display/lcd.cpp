/*
 * Turns each screen of the display into a series of draws, one glyph into one cell. The screen
 * functions hold fixed tables or sequences and pass every glyph through DrawGlyph, which tells the
 * observer and then paints. The idle and zero screens cover all 32 cells; the measurement frame
 * and the two resistance texts touch only some and leave the rest as they were. The observer is
 * the only state kept between calls.
 */
#include "display/lcd.h"

namespace {

GlyphObserver& Observer()
{
    static GlyphObserver observer;
    return observer;
}

// The length is part of the parameter's type, so a table of another size does not compile.
void DrawCells(const Glyph (&cells)[32])
{
    for (unsigned entry = 0; entry < 32; ++entry) DrawGlyph(cells[entry], entry);
}

}  // namespace

void SetGlyphObserver(GlyphObserver observer) { Observer() = std::move(observer); }

void DrawGlyph(Glyph glyph, unsigned entry)
{
    if (Observer()) Observer()(glyph, entry);
    PaintGlyph(glyph, entry);
}

void DrawDigit(char c, std::uint16_t entry)
{
    if (c >= '0' && c <= '9') DrawGlyph(DigitGlyph(c - '0'), entry);
}

void DrawIdleScreen()
{
    using G = Glyph;
    static constexpr Glyph cells[32] = {
        G::Blank, G::Blank, G::Blank, G::K, G::LetterE, G::LetterS, G::LetterT, G::LetterR,
        G::LetterO, G::LetterV, G::Blank, G::Blank, G::Blank, G::Blank, G::Blank, G::Blank,
        G::Blank, G::Blank, G::Blank, G::Blank, G::Blank, G::Blank, G::Blank, G::LetterB,
        G::LetterY, G::Blank, G::LetterP, G::LetterE, G::LetterL, G::LetterL, G::LetterI, G::LetterN};
    DrawCells(cells);
}

void DrawZeroScreen()
{
    using G = Glyph;
    static constexpr Glyph cells[32] = {
        G::Blank, G::Blank, G::Digit0, G::Dot, G::Digit0, G::Digit0, G::V, G::Blank,
        G::Blank, G::Digit0, G::Dot, G::Digit0, G::Digit0, G::Digit0, G::A, G::Blank,
        G::Blank, G::Blank, G::Digit0, G::Dot, G::Digit0, G::Digit0, G::W, G::Blank,
        G::Blank, G::Blank, G::Blank, G::Digit0, G::Dot, G::Digit0, G::Ohm, G::Blank};
    DrawCells(cells);
}

void DrawMeasurementFrame()
{
    using G = Glyph;
    // Cells missing here, such as 1, 2, 4 and 5 around the point at 3, keep what was drawn before.
    static constexpr std::pair<Glyph, unsigned> frame[] = {
        {G::Blank, 0}, {G::Dot, 3}, {G::V, 6}, {G::Blank, 7}, {G::Blank, 8}, {G::Dot, 10}, {G::A, 14},
        {G::Blank, 15}, {G::Dot, 19}, {G::W, 22}, {G::Blank, 23}, {G::Blank, 24}, {G::Ohm, 30}, {G::Blank, 31}};
    for (const auto& [glyph, entry] : frame) DrawGlyph(glyph, entry);
}

void DrawInfiniteResistance()
{
    // Cell 30 is not drawn, so an ohm sign already there stays.
    DrawGlyph(Glyph::Blank, 25);
    DrawGlyph(Glyph::Blank, 26);
    DrawGlyph(Glyph::Inf, 27);
    DrawGlyph(Glyph::Blank, 28);
    DrawGlyph(Glyph::Blank, 29);
}

void DrawResistanceOverRange()
{
    DrawGlyph(Glyph::Blank, 25);
    DrawGlyph(Glyph::Bigger, 26);
    DrawGlyph(Glyph::Blank, 27);
    DrawGlyph(Glyph::Digit1, 28);
    DrawGlyph(Glyph::K, 29);
    DrawGlyph(Glyph::Ohm, 30);
}

