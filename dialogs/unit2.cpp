#include "dialogs/unit2.h"

TConfig* Config = nullptr;

TConfig::TConfig(TComponent* owner) : TForm(owner)
{
    SetCaption("Configuration Panel");
    SetBorderStyle(bsDialog);
    SetBorderIcons(false, false);
    SetClientSize(317, 118);
    SetPosition(poMainFormCenter);
}
