#pragma once
// Reads the display back from the main window's pixels.
#include <QImage>
#include <optional>
#include <string>

#include "display/lcd.h"

// The generated picture of a glyph (from the build's run folder).
const QImage& GlyphPicture(Glyph glyph);
// True when every pixel of the glyph that is not its key colour shows at the entry's position.
bool GlyphShownAt(const QImage& window, Glyph glyph, unsigned entry);
// The glyph that shows at the entry, if any.
std::optional<Glyph> GlyphAt(const QImage& window, unsigned entry);
// A readable name for failure messages ("5", "Blank", "e").
std::string GlyphName(std::optional<Glyph> glyph);
// The 32 cells as text, one character a cell: digits, 'V','A','W','O' (ohm), '.', '>', 'K', 'I'
// (infinity), ' ' (Blank), the idle letters as themselves, '?' for nothing recognisable.
std::string ReadCells(const QImage& window);
