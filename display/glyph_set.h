#pragma once
// The bitmaps behind the glyphs, and the one place that paints them on the main window.
#include "display/lcd.h"

// Paints the loaded glyph at the entry on the main window's canvas; nothing when the glyph is
// absent or empty or there is no main window.
void PaintGlyph(Glyph glyph, unsigned entry);
