#pragma once
// A control that shows a picture drawn elsewhere: each painting first lets the control bring the
// picture up to date (Paint, then OnPaint), then shows it at the top-left by one copy.
// UI thread only.
#include "platform/vcl/controls.h"

class TPaintBox : public TControl {
public:
    explicit TPaintBox(TComponent* owner);

    // The picture shown; not owned, null shows nothing. Parts outside the control are cut off.
    void SetPicture(TBitmap* picture);
    TBitmap* Picture() const { return picture_; }
    // Asks for a painting at the next turn of the event loop.
    void Invalidate();
    // Paints at once when the control is on screen.
    void Repaint();

    // Runs at each painting, through Dispatch, before the picture is shown.
    TNotifyEvent OnPaint;

    // Used by the widget: Paint through Dispatch.
    void RunPaint();

protected:
    // Derived controls redraw their picture here; the default runs OnPaint.
    virtual void Paint();

private:
    TBitmap* picture_ = nullptr;
};
