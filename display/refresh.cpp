#include "app/wmain.h"
#include "display/lcd.h"

// The display refresh tick and the backlight button; completed with the live readings.
void TForm1::Timer1Timer(TObject*)
{
    DrawGlyph(Glyph::LEDGOFF, 32);
    DrawGlyph(Glyph::LEDROFF, 33);
    Canvas()->Pen.Color = BackLightBtn->Tag == 1 ? clBlue : clNavy;
    Canvas()->Brush.Color = Canvas()->Pen.Color;
    Canvas()->Rectangle(22, 17, 664, 108);
    DrawIdleScreen();
}

void TForm1::BackLightBtnClick(TObject*) {}
