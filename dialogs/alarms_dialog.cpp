/*
 * Moves alarm rules between plain text rows and an AlarmChoices value. ShowChoices fills the rows,
 * Choices reads them back, and SaveClick runs the result through AlarmChoicesProblem before OnSave
 * sees it. Both a failed check and a note returned by OnSave appear in NoteText and keep the
 * dialog open; an empty note closes it.
 */
#include "dialogs/alarms_dialog.h"

#include <algorithm>

#include "alarms/rule.h"
#include "app/layout.h"
#include "platform/posix/spawn.h"

namespace {

// The edits end at 36 + 332 = 368, and the other controls are aligned to that right edge.
constexpr int RowLeft = 12;
constexpr int EditLeft = 36;
constexpr int EditWidth = 332;
constexpr int RowHeight = 26;
constexpr int RulesTop = 32;

}  // namespace

// Stops at the first problem, with the rules checked before the program. Disabled rules must parse
// too, so ticking one later cannot bring in a broken rule. Rules are numbered from 1 by their
// place in the vector.
std::string AlarmChoicesProblem(const AlarmChoices& choices)
{
    for (std::size_t i = 0; i < choices.rules.size(); ++i) {
        const ParsedRule parsed = ParseRule(choices.rules[i].text);
        if (!parsed.rule) return "Rule " + std::to_string(i + 1) + " " + parsed.error.Message();
    }
    // An empty program means none is wanted, so it is not looked up; an empty result from
    // FindProgram means it was not found.
    if (!choices.program.empty() && posix::FindProgram(choices.program).empty()) {
        return "Program: cannot find " + choices.program + "; give its path, or put it in a folder of PATH, "
               "and make it executable";
    }
    return {};
}

AlarmsDialog::AlarmsDialog(TComponent* owner) : TForm(owner)
{
    SetCaption("Alarms");
    SetBorderStyle(bsDialog);
    SetBorderIcons(true, false);
    SetIcon("BMP\\Icon.bmp");

    auto* heading = new TLabel(this);
    heading->SetBounds(RowLeft, 10, EditLeft + EditWidth - RowLeft, 16);
    heading->SetCaption("Rules (tick to enable; clear a row to remove it):");
    for (int row = 0; row < RuleRows; ++row) {
        auto* box = new TCheckBox(this);
        box->SetBounds(RowLeft, RulesTop + row * RowHeight, 20, 22);
        box->SetHint("Enabled");
        box->SetShowHint(true);
        EnabledBoxes[static_cast<std::size_t>(row)] = box;
        auto* edit = new TEdit(this);
        edit->SetBounds(EditLeft, RulesTop + row * RowHeight, EditWidth, 22);
        if (row == 0) edit->SetPlaceholder("voltage<10.5 for 5s: stop");
        if (row == 1) edit->SetPlaceholder("current>2.5 hysteresis 0.1: event, sound");
        RuleEdits[static_cast<std::size_t>(row)] = edit;
    }
    // The first free line under the rows: 32 + 8 * 26 = 240.
    const int below = RulesTop + RuleRows * RowHeight;
    HelpText = new TLabel(this);
    HelpText->AutoSize = false;
    HelpText->SetWordWrap(true);
    // The width, 356, has to be set before WrappedHeight is asked below, because it decides where
    // the text wraps. The height of 30 is provisional.
    HelpText->SetBounds(RowLeft, below + 2, EditLeft + EditWidth - RowLeft, 30);
    HelpText->SetCaption("voltage, current, power, resistance, charge, energy: <X, >X, outside X..Y, inside X..Y; "
                         "or nodata. Then for 5s, hysteresis H, and after ':' event, stop, sound.");
    // As many lines as the font and the scale make of it; what follows moves down with it.
    const int helpHeight = std::max(30, HelpText->WrappedHeight());
    HelpText->SetBounds(RowLeft, below + 2, EditLeft + EditWidth - RowLeft, helpHeight);
    // Everything further down is placed from here. A help text 30 high gives 240 + 38 = 278 and a
    // client height of 390; one 45 high gives 293 and 405.
    const int programTop = below + std::max(36, helpHeight + 8);
    SetClientSize(EditLeft + EditWidth + 12, programTop + 112);
    auto* programLabel = new TLabel(this);
    programLabel->SetBounds(RowLeft, programTop + 4, 120, 16);
    programLabel->SetCaption("Program to run (no shell):");
    ProgramEdit = new TEdit(this);
    ProgramEdit->SetBounds(RowLeft + 150, programTop, EditLeft + EditWidth - RowLeft - 150, 22);
    ProgramEdit->SetPlaceholder("none");

    NoteText = new TLabel(this);
    NoteText->AutoSize = false;
    NoteText->SetWordWrap(true);
    NoteText->SetBounds(RowLeft, programTop + 28, EditLeft + EditWidth - RowLeft, 44);
    TFont noteFont = Font();
    noteFont.Color = RGB(160, 0, 0);
    NoteText->SetFont(noteFont);

    const int buttonTop = programTop + 80;
    SaveBtn = MakeButton(this, EditLeft + EditWidth - 150, buttonTop, 70, 22);
    SaveBtn->SetCaption("Save");
    SaveBtn->OnClick = [this](TObject*) { SaveClick(); };
    CloseBtn = MakeButton(this, EditLeft + EditWidth - 70, buttonTop, 70, 22);
    CloseBtn->SetCaption("Close");
    CloseBtn->OnClick = [this](TObject*) { Close(); };
}

// Rows without a rule are emptied but ticked, so a rule typed there is enabled from the start.
// Only the first RuleRows rules are shown. The note is cleared as well, so a caller with something
// to say must call SetNote afterwards.
void AlarmsDialog::ShowChoices(const AlarmChoices& choices)
{
    for (std::size_t row = 0; row < RuleRows; ++row) {
        const bool kept = row < choices.rules.size();
        RuleEdits[row]->SetText(kept ? choices.rules[row].text : std::string());
        EnabledBoxes[row]->SetChecked(kept ? choices.rules[row].enabled : true);
    }
    ProgramEdit->SetText(choices.program);
    SetNote("");
}

AlarmChoices AlarmsDialog::Choices() const
{
    AlarmChoices choices;
    for (std::size_t row = 0; row < RuleRows; ++row) {
        const std::string text = RuleEdits[row]->Text();
        // A row of only spaces and tabs counts as empty, which keeps empty texts out of the rules.
        // Other texts are kept exactly as typed.
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        choices.rules.push_back({text, EnabledBoxes[row]->Checked()});
    }
    choices.program = ProgramEdit->Text();
    return choices;
}

void AlarmsDialog::SetNote(const std::string& note) { NoteText->SetCaption(note); }
std::string AlarmsDialog::Note() const { return NoteText->Caption(); }

void AlarmsDialog::SaveClick()
{
    const AlarmChoices choices = Choices();
    // On a problem OnSave is not called and the rows stay as typed, ready to be corrected.
    if (const std::string problem = AlarmChoicesProblem(choices); !problem.empty()) {
        SetNote(problem + ".");
        return;
    }
    // Without an OnSave handler the note is empty, and the dialog closes as after a successful
    // save.
    const std::string note = OnSave ? OnSave(choices) : std::string();
    // Writing the choices back closes the gaps: rules in rows 1 and 3 move to rows 1 and 2. It
    // must come before SetNote, because ShowChoices clears the note.
    ShowChoices(choices);
    SetNote(note);
    if (note.empty()) Close();
}
