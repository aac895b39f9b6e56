#pragma once
// The configuration panel.
#include "platform/vcl/forms.h"

class TConfig : public TForm {
public:
    explicit TConfig(TComponent* owner);
};

extern TConfig* Config;
