/*
 * Builds the stay-on-top window that shows voltage, current and power as bar charts, and remembers
 * where it stood. The constructor makes the charts, buttons and labels, then wires the events;
 * FeedGraphs later fills the charts through GraphFrm. The position is read from the settings in
 * FormCreate and written back in FormClose. Form1 lends the picture for the second button and
 * holds, in its Tag, the flag that the first one flips.
 */
#include "graph/graph.h"

#include "app/layout.h"
#include "app/settings.h"
#include "app/wmain.h"
#include "platform/rtl/sysutils.h"

// FeedGraphs uses this without a null check, so the form must exist before a reading is plotted.
TGraphFrm* GraphFrm = nullptr;

TPerformanceGraph* MakeGraphChart(TForm* form, int left, int top, int width, int height, int gridSize, int scale)
{
    auto* chart = new TPerformanceGraph(form);
    chart->SetBounds(left, top, width, height);
    chart->SetKind(pgBar);
    chart->SetBackColor(clBlack);
    chart->SetForeColor(clTeal);
    chart->SetGridlines(true);
    // Follows SetBounds because the history length comes from the width: 785 / 1 + 2 = 787
    // columns.
    chart->SetStepSize(1);
    chart->SetGridSize(gridSize);
    chart->SetGradient(scale);
    // Only the starting scale: Update rounds the largest value held up to a multiple of the
    // gradient, so 401 with a gradient of 400 gives 800.
    chart->SetScale(scale);
    return chart;
}

namespace {

TLabel* MakeLabel(TForm* form, int left, int top, const char* caption)
{
    auto* label = new TLabel(form);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetTransparent(true);
    label->SetCaption(caption);
    return label;
}

}  // namespace

TGraphFrm::TGraphFrm(TComponent* owner) : TForm(owner)
{
    SetCaption("Graph");
    SetBorderStyle(bsSingle);
    SetBorderIcons(true, false);
    SetClientSize(829, 448);
    SetColor(clBtnFace);
    SetFormStyle(fsStayOnTop);
    SetAlphaBlend(true);
    SetAlphaBlendValue(230);
    SetIcon("BMP\\Icon.bmp");
    SetLeft(212);
    SetTop(329);

    // Scales are in plotted units. Voltage arrives times 10, so 400 is 40 V, or 10 V per 35-pixel
    // cell; current times 100 makes 400 equal 4 A; power times 10 makes 1100 equal 110 W.
    UGraph = MakeGraphChart(this, 4, 4, 785, 140, 35, 400);
    IGraph = MakeGraphChart(this, 3, 148, 785, 140, 35, 400);
    PGraph = MakeGraphChart(this, 3, 292, 785, 121, 11, 1100);

    SpeedButton1 = MakeButton(this, 124, 420, 61, 22);
    SpeedButton1->SetCaption("ON / OFF");
    SpeedButton2 = MakeButton(this, 688, 420, 33, 22);

    Label1 = MakeLabel(this, 796, 132, "0 V");
    Label2 = MakeLabel(this, 792, 104, "10 V");
    Label3 = MakeLabel(this, 792, 68, "20 V");
    Label4 = MakeLabel(this, 792, 32, "30 V");
    Label5 = MakeLabel(this, 792, 276, "0 A");
    Label6 = MakeLabel(this, 792, 248, "1 A");
    Label7 = MakeLabel(this, 792, 212, "2 A");
    Label8 = MakeLabel(this, 792, 176, "3 A");
    Label9 = MakeLabel(this, 796, 400, "0 W");
    Label10 = MakeLabel(this, 792, 364, "40 W");
    Label11 = MakeLabel(this, 792, 320, "80 W");
    Label12 = MakeLabel(this, 792, 296, "100 W");

    OnCreate = Handler(this, &TGraphFrm::FormCreate);
    OnClose = Handler(this, &TGraphFrm::FormClose);
    SpeedButton1->OnClick = Handler(this, &TGraphFrm::SpeedButton1Click);
    SpeedButton2->OnClick = Handler(this, &TGraphFrm::SpeedButton2Click);

    // Our own: the graph's picture, as from the main window's menu.
    auto* savePicture = new TShortCut(this, "Ctrl+S");
    savePicture->OnExecute = [](TObject* sender) { Form1->SaveGraphItemClick(sender); };
}

void TGraphFrm::FormCreate(TObject*)
{
    // Form1 and its ExitBtn must exist by now.
    SpeedButton2->Glyph()->Assign(Form1->ExitBtn->Glyph());
    SpeedButton2->SetNumGlyphs(Form1->ExitBtn->NumGlyphs());
    SpeedButton2->GlyphChanged();
    // Overrides the place set in the constructor.
    SetTop(SettingAsInt(SettingGraphTop));
    SetLeft(SettingAsInt(SettingGraphLeft));
}

void TGraphFrm::FormClose(TObject*, TCloseAction&)
{
    // The program is ending and closes what is open: the main window has stored and saved it all.
    if (Application->Terminated()) return;
    Setting(SettingGraphTop) = IntToStr(Top());
    Setting(SettingGraphLeft) = IntToStr(Left());
    SaveSettingsFile();
}

// Any non-zero Tag goes back to 0.
void TGraphFrm::SpeedButton1Click(TObject*) { Form1->Tag = Form1->Tag == 0 ? 1 : 0; }

// Goes through OnClose, so FormClose stores the position.
void TGraphFrm::SpeedButton2Click(TObject*) { Close(); }
