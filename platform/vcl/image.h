#pragma once
// The picture control. UI thread only.
#include <string>

#include "platform/vcl/controls.h"

// A picture with mouse events; it may size itself to its picture.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    TBitmap* Picture() { return &picture_; }
    void LoadPicture(const std::string& name);  // throws EFOpenError
    void PictureChanged();
    bool AutoSize = false;
    bool Transparent = false;

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

private:
    TBitmap picture_;
};
