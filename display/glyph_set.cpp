#include "display/glyph_set.h"

// Placeholder until the main window exists.
void LoadGlyphSet() {}
TBitmap* GlyphBitmap(Glyph) { return nullptr; }
void PaintGlyph(Glyph, unsigned) {}
