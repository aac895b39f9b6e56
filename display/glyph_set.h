#pragma once
// The glyph set of the simulated 16x2 character display: the glyphs, the files they are loaded
// from, the position of each display entry, and the one place that paints a glyph on the main
// window. Everything here runs on the user-interface thread.
#include <array>
#include <cstdint>

class TBitmap;

enum class Glyph : int {
    LEDGOFF, LEDGON, LEDROFF, LEDRON, Blank,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    A, V, W, Ohm, Dot, Bigger, K, Inf,
    // the letters of the idle screen, in the order it first uses them
    LetterE, LetterS, LetterT, LetterR, LetterO, LetterV, LetterB, LetterY, LetterP, LetterL, LetterI, LetterN,
    Count
};
inline constexpr int GlyphCount = static_cast<int>(Glyph::Count);

inline Glyph DigitGlyph(int digit) { return static_cast<Glyph>(static_cast<int>(Glyph::Digit0) + digit); }

// The file each glyph is loaded from, as the program names it ("LCD\5.bmp", "bmp\LEDGON.bmp").
const char* GlyphFileName(Glyph glyph);

struct TLcdPosition {
    std::int32_t x;
    std::int32_t y;
};
inline constexpr TLcdPosition LcdOrigin{17, 12};
inline constexpr int LcdEntries = 34;  // cells 0..31, receive lamp 32, error lamp 33
extern std::array<TLcdPosition, LcdEntries> LcdPositions;

void InitLcdPositions();

// Loads every glyph in the fixed order, as the last step of the main window's creation. A file
// that cannot be loaded raises EFOpenError; it and the glyphs after it stay empty.
void LoadGlyphSet();
// The loaded glyph, or nullptr before it was created.
TBitmap* GlyphBitmap(Glyph glyph);

// Paints the loaded glyph at the entry on the main window's canvas; nothing when the glyph is
// absent or empty or there is no main window.
void PaintGlyph(Glyph glyph, unsigned entry);
