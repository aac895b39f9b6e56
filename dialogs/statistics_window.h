#pragma once
// The statistics window: time since connect or reset, charge, energy, the minimum, average and
// maximum of volts, amperes and watts, and the last alarm events. Fixed size, the main window's dark face. UI thread only.
#include <array>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "platform/vcl/speed_button.h"
#include "record/statistics.h"

class StatisticsWindow : public TForm {
public:
    explicit StatisticsWindow(TComponent* owner);

    // Shows the figures of the snapshot (called on every refresh tick while shown).
    void ShowFigures(const StatisticsSnapshot& snapshot);
    // Places the window where Kestrov.ini says, or beside the main window.
    void ShowEvents(const std::vector<std::string>& events);
    void RestorePosition();
    void StorePosition();

    TLabel* RunningValue;
    TLabel* ChargeValue;
    TLabel* EnergyValue;
    // Rows volts, amperes, watts; columns minimum, average, maximum.
    std::array<std::array<TLabel*, 3>, 3> Spreads{};
    TSpeedButton* ResetBtn;
    static constexpr int EventRows = 4;
    std::array<TLabel*, EventRows> Events{};

    // Runs when Reset is pressed (the main window resets the counts).
    TNotifyEvent OnReset;

private:
    void FormClose(TObject* Sender, TCloseAction& Action);
};
