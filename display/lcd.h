#pragma once
// The simulated 16x2 character display: cell positions, the glyph set and the drawing operations.
// Everything here runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <functional>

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

// Draws the glyph at the entry's position on the main window's canvas, transparently.
// An absent or empty glyph draws nothing.
void DrawGlyph(Glyph glyph, unsigned entry);
// "0".."9" draw their digit glyph; any other character draws nothing.
void DrawDigit(char c, std::uint16_t entry);

void DrawIdleScreen();
void DrawZeroScreen();
void DrawMeasurementFrame();
void DrawInfiniteResistance();
void DrawResistanceOverRange();

// Test seam: when set, every DrawGlyph call is also reported here (drawn or not).
using GlyphObserver = std::function<void(Glyph glyph, unsigned entry)>;
void SetGlyphObserver(GlyphObserver observer);
