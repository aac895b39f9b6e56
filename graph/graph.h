#pragma once
// The graph window: voltage, current and power on three strip charts, and the plotting switch.
#include "graph/perf_graph.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "platform/vcl/speed_button.h"

// One strip chart of the graph window on the form, at the given place: black bars in the window's
// set-up, with a grid of gridSize pixels and full scale at scale.
TPerformanceGraph* MakeGraphChart(TForm* form, int left, int top, int width, int height, int gridSize, int scale);

class TGraphFrm : public TForm {
public:
    explicit TGraphFrm(TComponent* owner);

    TPerformanceGraph* UGraph;
    TPerformanceGraph* IGraph;
    TPerformanceGraph* PGraph;
    TSpeedButton* SpeedButton1;
    TSpeedButton* SpeedButton2;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TLabel* Label6;
    TLabel* Label7;
    TLabel* Label8;
    TLabel* Label9;
    TLabel* Label10;
    TLabel* Label11;
    TLabel* Label12;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void SpeedButton1Click(TObject* Sender);
    void SpeedButton2Click(TObject* Sender);
};

extern TGraphFrm* GraphFrm;
