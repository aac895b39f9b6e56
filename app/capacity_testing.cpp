// Our own feature on the main window: the capacity test (app/capacity_testing.h). Its stop rule runs
// with the alarms' rules, which hand its result back at the end of its recording.
#include "app/capacity_testing.h"

#include <string>

#include "alarms/capacity_summary.h"
#include "app/own_settings.h"
#include "app/wmain.h"
#include "dialogs/capacity_test_dialog.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/menus.h"

// Runs the capacity test as a recording with one extra stop rule, held in `rule_`; an empty rule
// means no test runs. MakeCapacityTestFeatures gives the alarms two callbacks, one that reads the
// rule and one that delivers the result here. Clearing the rule first ends the test before the
// result is saved and shown, and a failed append only changes the last line of the text.
void CapacityTest::Ended(const RunResult& result)
{
    rule_.clear();
    std::string text = SummaryText(result);
    const std::string summary = RecordingsFolder() + "/capacity-tests.csv";
    if (const std::string why = AppendSummary(summary, result); !why.empty()) {
        text += "\n" + why;
    } else {
        text += "\nAdded to " + summary + ".";
    }
    if (!resultWindow_) resultWindow_ = new CapacityResultWindow(Application);
    resultWindow_->ShowResult(text);
    resultWindow_->Show();
    resultWindow_->BringToFront();
}

CapacityTestDialog* CapacityTest::ShowDialog(const std::function<std::string(const std::string& rule)>& start)
{
    // `start` is stored only when the dialog is made; later calls reuse the first one.
    if (!dialog_) {
        dialog_ = new CapacityTestDialog(Application);
        dialog_->OnStart = start;
    }
    dialog_->Show();
    dialog_->BringToFront();
    return dialog_;
}

void TForm1::MakeCapacityTestFeatures()
{
    capacityTest_ = std::make_unique<CapacityTest>();
    CapacityTestItem = ContextMenu->Add("Capacity test\u2026");
    CapacityTestItem->OnClick = [this](TObject*) { ShowCapacityTestDialog(); };
    AccompanyAlarms({[this] { return capacityTest_->Rule(); },
                     [this](const RunResult& result) { capacityTest_->Ended(result); }});
}

CapacityTestDialog* TForm1::ShowCapacityTestDialog()
{
    return capacityTest_->ShowDialog([this](const std::string& rule) { return StartCapacityTest(rule); });
}

std::string TForm1::StartCapacityTest(const std::string& rule)
{
    // Checked before Begin, so a recording already running never gains a stop rule.
    if (Recording()) return "A recording runs: stop it first (right-button menu), then start the test.";
    capacityTest_->Begin(rule);
    try {
        StartRecording();
    } catch (const std::exception& e) {
        // The rule must be empty before StartAlarms, since the alarms' callback reads it from
        // here.
        capacityTest_->Abandon();
        StartAlarms();
        return e.what();
    }
    return {};
}

// Null until MakeCapacityTestFeatures has run, which counts as no test.
bool TForm1::CapacityTestRunning() const { return capacityTest_ && !capacityTest_->Rule().empty(); }
