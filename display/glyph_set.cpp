#include "display/glyph_set.h"

#include "app/wmain.h"
#include "platform/vcl/graphics.h"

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
    if (!Form1 || entry >= LcdEntries) return;
    TBitmap* bitmap = GlyphBitmap(glyph);
    if (!bitmap || bitmap->Empty()) return;
    Form1->Canvas()->Draw(LcdPositions[entry].x, LcdPositions[entry].y, bitmap);
}
