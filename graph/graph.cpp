#include "graph/graph.h"

TGraphFrm* GraphFrm = nullptr;

TGraphFrm::TGraphFrm(TComponent* owner) : TForm(owner)
{
    SetCaption("Graph");
    SetBorderIcons(true, false);
    SetClientSize(829, 448);
    SetLeft(212);
    SetTop(329);
}
