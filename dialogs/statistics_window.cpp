/*
 * Lays out a fixed grid of labels once and afterwards changes only their captions. ShowFigures
 * writes a snapshot into the value labels and ShowEvents fills the event rows, while the counting
 * itself is left to the caller, which also supplies OnReset. The window's place is read from the
 * own settings at construction and written back at each close.
 */
#include "dialogs/statistics_window.h"

#include <cstdio>
#include <string>

#include "app/layout.h"
#include "app/own_settings.h"

namespace {

constexpr TColor kFace = RGB(40, 40, 40);  // the dark panel of the main window's skin

// The font is a copy of the form's with colour and weight changed, so the form's own font stays as
// it is. The form is the label's owner; callers keep the pointer only for texts that change later.
TLabel* MakeText(TForm* form, int left, int top, int width, const std::string& caption, TColor color, bool bold)
{
    auto* label = new TLabel(form);
    label->SetBounds(left, top, width, 14);
    TFont font = form->Font();
    font.Color = color;
    font.Bold = bold;
    label->SetFont(font);
    label->SetTransparent(true);
    label->SetCaption(caption);
    return label;
}

std::string Fixed(double value, int decimals)
{
    // snprintf cuts the text at 47 characters and always ends it with a zero byte, so a huge value
    // is shortened and cannot run past the buffer.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

StatisticsWindow::StatisticsWindow(TComponent* owner) : TForm(owner)
{
    SetCaption("Kestrov statistics");
    SetBorderStyle(bsDialog);
    SetBorderIcons(true, false);
    // The height follows EventRows: with four rows it is 262, and the last row, at 198 + 16 * 3 =
    // 246 and 14 high, ends at 260. Changing EventRows needs no other change to the layout here.
    SetClientSize(300, 176 + 22 + 16 * EventRows);
    SetColor(kFace);
    SetIcon("BMP\\Icon.bmp");

    MakeText(this, 12, 12, 110, "Since connect/reset", clSilver, false);
    RunningValue = MakeText(this, 140, 12, 140, "00:00:00", clWhite, true);
    MakeText(this, 12, 32, 110, "Charge", clSilver, false);
    ChargeValue = MakeText(this, 140, 32, 140, "0.0000 Ah", clWhite, true);
    MakeText(this, 12, 52, 110, "Energy", clSilver, false);
    EnergyValue = MakeText(this, 140, 52, 140, "0.0000 Wh", clWhite, true);

    const char* columns[] = {"min", "avg", "max"};
    const char* rows[] = {"Volts", "Amperes", "Watts"};
    for (int c = 0; c < 3; ++c) MakeText(this, 80 + 72 * c, 78, 64, columns[c], clSilver, false);
    for (int r = 0; r < 3; ++r) {
        MakeText(this, 12, 96 + 18 * r, 64, rows[r], clSilver, false);
        for (int c = 0; c < 3; ++c) Spreads[r][c] = MakeText(this, 80 + 72 * c, 96 + 18 * r, 68, "-", clYellow, true);
    }

    ResetBtn = MakeButton(this, 236, 150, 52, 20, "Count again from now");
    ResetBtn->SetCaption("Reset");
    TFont buttonFont = Font();
    buttonFont.Color = clSilver;
    buttonFont.Bold = true;
    ResetBtn->SetFont(buttonFont);
    ResetBtn->OnClick = [this](TObject* sender) {
        // Looked up at the moment of the press, so OnReset can be set after construction and a
        // press without a handler does nothing.
        if (OnReset) OnReset(sender);
    };
    MakeText(this, 12, 180, 200, "Alarm events", clSilver, false);
    for (int i = 0; i < EventRows; ++i) {
        Events[static_cast<std::size_t>(i)] = MakeText(this, 12, 198 + 16 * i, 280, i == 0 ? "none" : "", clWhite, false);
    }
    OnClose = Handler(this, &StatisticsWindow::FormClose);
    RestorePosition();
}

void StatisticsWindow::ShowFigures(const StatisticsSnapshot& s)
{
    RunningValue->SetCaption(ClockText(s.running));
    ChargeValue->SetCaption(Fixed(s.ampereHours, 4) + " Ah");
    EnergyValue->SetCaption(Fixed(s.wattHours, 4) + " Wh");
    const Spread* spreads[] = {&s.volts, &s.amperes, &s.watts};
    // One entry per row, in the same order as spreads and the row captions: volts and watts get
    // two decimals, amperes three.
    const int decimals[] = {2, 3, 2};
    for (int r = 0; r < 3; ++r) {
        const double values[] = {spreads[r]->minimum, spreads[r]->average, spreads[r]->maximum};
        // Without readings there is no minimum, average or maximum to show, so the cells go back
        // to the dash they began with, as after a reset.
        for (int c = 0; c < 3; ++c) Spreads[r][c]->SetCaption(s.readings ? Fixed(values[c], decimals[r]) : "-");
    }
}

void StatisticsWindow::ShowEvents(const std::vector<std::string>& events)
{
    for (std::size_t i = 0; i < Events.size(); ++i) {
        // The first EventRows entries are shown in the order given and the rest are ignored, so
        // the caller puts the ones that matter first. Rows past the end are blanked, and "none"
        // appears in the top row only when the list is empty.
        const std::string text = i < events.size() ? events[i] : (i == 0 && events.empty() ? "none" : "");
        if (Events[i]->Caption() != text) Events[i]->SetCaption(text);
    }
}

void StatisticsWindow::RestorePosition()
{
    SetLeft(OwnSettings().ReadInteger("Statistics", "Left", 540));
    SetTop(OwnSettings().ReadInteger("Statistics", "Top", 320));
}

void StatisticsWindow::StorePosition()
{
    OwnSettings().WriteInteger("Statistics", "Left", Left());
    OwnSettings().WriteInteger("Statistics", "Top", Top());
    // Saved after both coordinates are written, so the stored pair belongs to one position.
    SaveOwnSettings();
}

void StatisticsWindow::FormClose(TObject*, TCloseAction&) { StorePosition(); }
