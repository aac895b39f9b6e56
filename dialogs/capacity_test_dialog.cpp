/*
 * Turns a cut-off voltage and a hold time into one alarm rule that stops the recording, and shows
 * the outcome in a second, passive window. StartClick passes the two texts to CapacityTestRule,
 * which either returns the rule or fills in a problem. A good rule goes to OnStart, and the dialog
 * closes only if that returns an empty note.
 */
#include "dialogs/capacity_test_dialog.h"

#include <charconv>
#include <cmath>

#include "alarms/rule.h"
#include "app/layout.h"

namespace {

// The whole text must be one number above 0 and up to the limit, inclusive. std::from_chars
// ignores the locale and skips no leading space, so "10.5" passes while "10,5", " 10.5", "10.5V"
// and an empty text fail. It does read "inf", hence the finite check.
bool PositiveNumber(const std::string& text, double limit)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && std::isfinite(value) && value > 0 && value <= limit;
}

}  // namespace

// An empty result means failure, with the reason in problem; on success problem is cleared. "10.5"
// and "5" build the text "voltage<10.5 for 5s: stop".
std::string CapacityTestRule(const std::string& cutOff, const std::string& holdSeconds, std::string& problem)
{
    if (!PositiveNumber(cutOff, 1000)) {
        problem = "Cut-off voltage: give the volts where the cell is empty, such as 10.5 (a '.' as the mark)";
        return {};
    }
    if (!PositiveNumber(holdSeconds, 3600)) {
        problem = "Hold time: give the seconds the voltage must stay under the cut-off, from 0.1 to 3600, such as 5";
        return {};
    }
    const std::string text = "voltage<" + cutOff + " for " + holdSeconds + "s: stop";
    // The rule parser has the last word, as it may refuse a number that passed the checks above.
    const ParsedRule parsed = ParseRule(text);
    if (!parsed.rule) {
        problem = "The rule " + text + " does not parse " + parsed.error.Message();
        return {};
    }
    problem.clear();
    // Returns the parsed rule's own wording rather than the text put together here.
    return parsed.rule->Text();
}

CapacityTestDialog::CapacityTestDialog(TComponent* owner) : TForm(owner)
{
    SetCaption("Capacity test");
    SetBorderStyle(bsDialog);
    SetBorderIcons(true, false);
    SetClientSize(320, 170);
    SetIcon("BMP\\Icon.bmp");

    auto* cutOffLabel = new TLabel(this);
    cutOffLabel->SetBounds(12, 14, 150, 16);
    cutOffLabel->SetCaption("Cut-off voltage (V)");
    CutOffEdit = new TEdit(this);
    CutOffEdit->SetBounds(170, 10, 138, 22);
    CutOffEdit->SetPlaceholder("10.5");
    auto* holdLabel = new TLabel(this);
    holdLabel->SetBounds(12, 40, 150, 16);
    holdLabel->SetCaption("Hold time (s)");
    HoldEdit = new TEdit(this);
    HoldEdit->SetBounds(170, 36, 138, 22);
    // A real value, so it can be left as it is; the cut-off has only a placeholder and must be
    // typed.
    HoldEdit->SetText("5");

    NoteText = new TLabel(this);
    // A fixed, wrapping box, because StartClick later puts problems and notes of other lengths in
    // place of this explanation.
    NoteText->AutoSize = false;
    NoteText->SetWordWrap(true);
    NoteText->SetBounds(12, 66, 296, 64);
    NoteText->SetCaption("A recording starts now and ends once the voltage has stayed under the cut-off for the "
                         "hold time; the result goes to recordings/capacity-tests.csv.");

    StartBtn = MakeButton(this, 168, 138, 70, 22);
    StartBtn->SetCaption("Start");
    StartBtn->OnClick = [this](TObject*) { StartClick(); };
    CloseBtn = MakeButton(this, 238, 138, 70, 22);
    CloseBtn->SetCaption("Close");
    CloseBtn->OnClick = [this](TObject*) { Close(); };
}

void CapacityTestDialog::StartClick()
{
    std::string problem;
    const std::string rule = CapacityTestRule(CutOffEdit->Text(), HoldEdit->Text(), problem);
    if (rule.empty()) {
        NoteText->SetCaption(problem + ".");
        return;
    }
    // Without an OnStart handler the note is empty and the dialog just closes.
    const std::string note = OnStart ? OnStart(rule) : std::string();
    NoteText->SetCaption(note);
    if (note.empty()) Close();
}

CapacityResultWindow::CapacityResultWindow(TComponent* owner) : TForm(owner)
{
    SetCaption("Capacity test result");
    SetBorderStyle(bsDialog);
    SetBorderIcons(true, false);
    SetClientSize(360, 220);
    SetIcon("BMP\\Icon.bmp");
    ResultText = new TLabel(this);
    ResultText->AutoSize = false;
    ResultText->SetWordWrap(true);
    ResultText->SetBounds(12, 12, 336, 170);
    CloseBtn = MakeButton(this, 278, 188, 70, 22);
    CloseBtn->SetCaption("Close");
    CloseBtn->OnClick = [this](TObject*) { Close(); };
}

// Replaces the previous result; bringing the window up is left to the caller.
void CapacityResultWindow::ShowResult(const std::string& text) { ResultText->SetCaption(text); }
