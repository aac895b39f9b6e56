#pragma once
// The display background in the backlight's colour: blue while on, navy while off; nothing for
// any other backlight state. UI thread only.
void PaintLcdBackground();
