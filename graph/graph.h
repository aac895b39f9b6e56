#pragma once
// The graph window.
#include "platform/vcl/forms.h"

class TGraphFrm : public TForm {
public:
    explicit TGraphFrm(TComponent* owner);
};

extern TGraphFrm* GraphFrm;
