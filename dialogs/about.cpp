#include "dialogs/about.h"

TAboutFrm* AboutFrm = nullptr;

TAboutFrm::TAboutFrm(TComponent* owner) : TForm(owner)
{
    SetCaption("About Kestrov Pellin");
    SetBorderIcons(true, false);
    SetClientSize(439, 417);
    SetPosition(poMainFormCenter);
}
