#pragma once
// The capacity test of the main window: "Capacity test..." in the right-button menu starts a
// recording with one more alarm rule, a stop at the cut-off voltage; at its end the result
// (figures frozen where the cut-off began to hold) is shown and appended to
// recordings/capacity-tests.csv.
#include <functional>
#include <string>

class CapacityTestDialog;
class CapacityResultWindow;
struct RunResult;

// The test's state, owned by the main window while it lives. UI thread.
class CapacityTest {
public:
    // The running test's stop rule ("voltage<10.5 for 5s: stop"); "" while none runs.
    const std::string& Rule() const { return rule_; }
    void Begin(const std::string& rule) { rule_ = rule; }
    void Abandon() { rule_.clear(); }
    // The test's recording has ended: the test is over, its result appended to the summary file
    // and shown.
    void Ended(const RunResult& result);
    // Opens the dialog (made at the first use); `start` runs when its Start is pressed and returns
    // a note for it, or "".
    CapacityTestDialog* ShowDialog(const std::function<std::string(const std::string& rule)>& start);

private:
    std::string rule_;
    CapacityTestDialog* dialog_ = nullptr;  // owned by the application
    CapacityResultWindow* resultWindow_ = nullptr;
};
