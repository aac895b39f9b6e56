#pragma once
// A control that shows a picture drawn elsewhere: each painting first lets the control bring the
// picture up to date (Paint, then OnPaint), then shows it at the top-left by one copy (two for a
// picture kept as a ring, see SetOrigin). UI thread only.
#include "platform/vcl/controls.h"

class TPaintBox : public TControl {
public:
    explicit TPaintBox(TComponent* owner);

    // The picture shown; not owned, null shows nothing. Parts outside the control are cut off.
    void SetPicture(TBitmap* picture);
    // The picture as shown: one kept as a ring is first turned so that its column 0 is the left
    // edge again (and the origin is 0). A picture brought up to date late is settled first.
    TBitmap* Picture() const;
    // The picture as stored, and the column of it shown at the left edge (0 unless a ring).
    TBitmap* StoredPicture() const { return picture_; }
    int Origin() const { return origin_; }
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
    // Shows the picture as a ring: the left edge shows its column x (taken modulo its width) and
    // the columns left of x follow on at the right end. A strip chart moves the origin by a step
    // instead of moving every pixel of its picture. Nothing is redrawn or repainted here.
    void SetOrigin(int x);

private:
    TBitmap* picture_ = nullptr;
    // Changed by Picture(), which turns the ring back: the pixels shown stay the same.
    mutable int origin_ = 0;
};
