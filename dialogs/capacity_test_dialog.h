#pragma once
// The "Capacity test" dialog of the right-button menu: a cell's cut-off voltage and how long the
// voltage must stay under it; Start begins a recording that a stop rule ends there. And the
// window that shows the test's result. UI thread only.
#include <functional>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/stdctrls.h"

// "voltage<10.5 for 5s: stop" for "10.5" and "5", or empty with `problem` set to what to fix.
std::string CapacityTestRule(const std::string& cutOff, const std::string& holdSeconds, std::string& problem);

class CapacityTestDialog : public TForm {
public:
    explicit CapacityTestDialog(TComponent* owner);

    TEdit* CutOffEdit;
    TEdit* HoldEdit;
    TLabel* NoteText;
    TSpeedButton* StartBtn;
    TSpeedButton* CloseBtn;

    // Start pressed with values that make a rule: returns a note to show (the dialog then stays
    // open), or "" to close.
    std::function<std::string(const std::string& rule)> OnStart;
    void StartClick();
};

class CapacityResultWindow : public TForm {
public:
    explicit CapacityResultWindow(TComponent* owner);
    void ShowResult(const std::string& text);
    TLabel* ResultText;
    TSpeedButton* CloseBtn;
};
