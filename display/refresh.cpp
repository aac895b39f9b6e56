#include "display/refresh.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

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

namespace {

TickStepObserver StepObserver;
std::vector<std::function<void()>> TickWork;
std::vector<std::function<bool()>> ErrorLampReasons;

bool ErrorLampReasonHolds()
{
    for (const auto& holds : ErrorLampReasons)
        if (holds()) return true;
    return false;
}

void StepDone(int step)
{
    if (StepObserver) StepObserver(step);
}

// Digits everywhere but at the mark's place, which holds a comma or a point.
bool HasMeterShape(const std::string& text, std::size_t markPlace)
{
    if (text.size() != 5) return false;
    for (std::size_t n = 0; n < text.size(); ++n) {
        const char c = text[n];
        const bool ok = n == markPlace ? (c == ',' || c == '.') : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool ShowsVoltageFaithfully(const std::string& voltageText) { return HasMeterShape(voltageText, 2); }
bool ShowsCurrentFaithfully(const std::string& currentText) { return HasMeterShape(currentText, 1); }

void SetTickStepObserver(TickStepObserver observer) { StepObserver = std::move(observer); }

void AddTickWork(std::function<void()> work) { TickWork.push_back(std::move(work)); }

void AddErrorLampReason(std::function<bool()> holds) { ErrorLampReasons.push_back(std::move(holds)); }

void ClearTickHooks()
{
    TickWork.clear();
    ErrorLampReasons.clear();
}

void TForm1::Timer1Timer(TObject*)
{
    // The flags are read once: the serial thread may set them while the tick draws, and every step
    // must agree with the texts taken here (a byte arriving mid-tick must not plot the no-data
    // zeros or light the receive lamp over them).
    const ReadingSnapshot readings = SnapshotReadings(NoDataTexts::Mask);
    const bool data = readings.DataArrived;
    const bool error = ErrorFlag;
    const std::string& voltage = readings.VoltageText;
    const std::string& current = readings.CurrentText;
    // One repaint for the whole tick, even when a step below raises.
    struct UpdateScope {
        TCanvas* canvas;
        ~UpdateScope() { canvas->EndUpdate(); }
    } scope{Canvas()};
    Canvas()->BeginUpdate();
    StepDone(1);

    DrawGlyph(data ? Glyph::LEDGON : Glyph::LEDGOFF, 32);
    StepDone(2);
    // A reading the fixed cells would show as another number warns as malformed input does.
    const bool unfaithful = ConnectedFlag && (!ShowsVoltageFaithfully(voltage) || !ShowsCurrentFaithfully(current));
    DrawGlyph(error || unfaithful || ErrorLampReasonHolds() ? Glyph::LEDRON : Glyph::LEDROFF, 33);
    StepDone(3);
    PaintLcdBackground();
    StepDone(4);
    if (ConnectedFlag) {
        DrawVoltageAndCurrent(voltage, current);
        DrawMeasurementFrame();
        DrawPowerAndResistance(voltage, current);
        if (Tag == 1 && data) FeedGraphs(voltage, current);
    } else {
        DrawIdleScreen();
    }
    StepDone(5);
    // Only what this tick reported is cleared; a flag set while it drew is the next tick's.
    if (data) DataFlag = false;
    if (error) ErrorFlag = false;
    for (const auto& work : TickWork) work();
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
