#pragma once
// The about window.
#include "platform/vcl/forms.h"

class TAboutFrm : public TForm {
public:
    explicit TAboutFrm(TComponent* owner);
};

extern TAboutFrm* AboutFrm;
