#pragma once
// The simulated 16x2 character display: what is drawn in which cell. Everything here runs on the
// user-interface thread.
#include <cstdint>
#include <functional>

#include "display/glyph_set.h"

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
