#include "display/refresh.h"

#include <string>

#include "app/settings.h"
#include "app/wmain.h"
#include "display/formatter.h"
#include "display/lcd.h"
#include "graph/feed.h"
#include "reading/reading_state.h"

void PaintLcdBackground()
{
    const int state = Form1->BackLightBtn->Tag;
    if (state != 0 && state != 1) return;
    TCanvas* canvas = Form1->Canvas();
    const TColor color = state == 1 ? clBlue : clNavy;
    canvas->Pen.Color = color;
    canvas->Pen.Style = psSolid;
    canvas->Brush.Color = color;
    canvas->Brush.Style = bsSolid;
    canvas->Rectangle(22, 17, 664, 108);
}

void TForm1::Timer1Timer(TObject*)
{
    const ReadingSnapshot readings = SnapshotReadings(NoDataTexts::Mask);
    const std::string& voltage = readings.VoltageText;
    const std::string& current = readings.CurrentText;
    // One repaint for the whole tick, even when a step below raises.
    struct UpdateScope {
        TCanvas* canvas;
        ~UpdateScope() { canvas->EndUpdate(); }
    } scope{Canvas()};
    Canvas()->BeginUpdate();

    DrawGlyph(DataFlag ? Glyph::LEDGON : Glyph::LEDGOFF, 32);
    DrawGlyph(ErrorFlag ? Glyph::LEDRON : Glyph::LEDROFF, 33);
    PaintLcdBackground();
    if (ConnectedFlag) {
        DrawVoltageAndCurrent(voltage, current);
        DrawMeasurementFrame();
        DrawPowerAndResistance(voltage, current);
        if (Tag == 1 && DataFlag) FeedGraphs(voltage, current);
    } else {
        DrawIdleScreen();
    }
    DataFlag = false;
    ErrorFlag = false;
}

void TForm1::BackLightBtnClick(TObject*)
{
    if (BackLightBtn->Tag == 1) {
        BackLightBtn->Tag = 0;
        PaintLcdBackground();
        BackLightBtn->LoadGlyph("BMP\\BLOFF.bmp");
        Setting(SettingBackLight) = "false";
    } else {
        BackLightBtn->Tag = 1;
        PaintLcdBackground();
        BackLightBtn->LoadGlyph("BMP\\BLON.bmp");
        Setting(SettingBackLight) = "true";
    }
    SaveSettingsFile();
}
