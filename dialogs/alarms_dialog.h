#pragma once
// The "Alarms" dialog of the right-button menu: the alarm rules as text, one a row, each with a
// box that enables it, and a program to run when an alarm goes on or off. A row is added by
// typing into an empty one and removed by clearing it. It checks what is typed and hands it on;
// the main window keeps it (Kestrov.ini [Alarms]) and runs the rules. UI thread only.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/stdctrls.h"

struct AlarmRuleChoice {
    std::string text;
    bool enabled = true;
    bool operator==(const AlarmRuleChoice&) const = default;
};

// What the dialog edits, as kept in Kestrov.ini's [Alarms] section.
struct AlarmChoices {
    std::vector<AlarmRuleChoice> rules;  // no empty texts
    std::string program;                 // empty: none
    bool operator==(const AlarmChoices&) const = default;
};

// Empty when every rule parses and the program is found, else one line saying what to fix:
// "Rule 2 at character 9: expected a number".
std::string AlarmChoicesProblem(const AlarmChoices& choices);

class AlarmsDialog : public TForm {
public:
    static constexpr int RuleRows = 8;

    explicit AlarmsDialog(TComponent* owner);

    void ShowChoices(const AlarmChoices& choices);
    // The rows that hold a rule, in order.
    AlarmChoices Choices() const;
    void SetNote(const std::string& note);
    std::string Note() const;

    std::array<TCheckBox*, RuleRows> EnabledBoxes{};
    std::array<TEdit*, RuleRows> RuleEdits{};
    TLabel* HelpText;  // the rules' words, under them
    TEdit* ProgramEdit;
    TLabel* NoteText;
    TSpeedButton* SaveBtn;
    TSpeedButton* CloseBtn;

    // Save pressed with choices that parse: the main window keeps them and runs the rules; returns
    // a note to show (the dialog then stays open), or "" to close.
    std::function<std::string(const AlarmChoices& choices)> OnSave;

    // Save as the button does.
    void SaveClick();
};
