#include "platform/vcl/paintbox.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/internal/qt_widgets.h"

namespace {

class PaintBoxWidget : public QWidget {
public:
    PaintBoxWidget(TPaintBox* o, QWidget* parent) : QWidget(parent), owner(o)
    {
        // The picture covers what it shows; Qt need not clear beneath it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    TPaintBox* owner;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        owner->RunPaint();
        QPainter p(this);
        const TBitmap* picture = owner->StoredPicture();
        const QRect area = event->rect();
        if (!picture || picture->Empty()) {
            p.fillRect(area, palette().window());
            return;
        }
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const int width = picture->Width();
        const QRect shown = area & QRect(0, 0, width, picture->Height());
        // A ring: the left part shows the picture from the origin on, the right part its start.
        const int origin = owner->Origin() < width ? owner->Origin() : 0;
        const QRect left = shown & QRect(0, 0, width - origin, picture->Height());
        const QRect right = shown & QRect(width - origin, 0, origin, picture->Height());
        if (!left.isEmpty()) p.drawImage(left.topLeft(), picture->Image(), left.translated(origin, 0));
        if (!right.isEmpty()) p.drawImage(right.topLeft(), picture->Image(), right.translated(origin - width, 0));
        // What the picture does not reach shows the window's background.
        const QRegion rest = QRegion(area) - QRegion(shown);
        for (const QRect& r : rest) p.fillRect(r, palette().window());
    }
};

}  // namespace

TPaintBox::TPaintBox(TComponent* owner) : TControl(owner, new PaintBoxWidget(this, ClientOf(owner))) {}

void TPaintBox::SetPicture(TBitmap* picture)
{
    picture_ = picture;
    origin_ = 0;
    widget_->update();
}

TBitmap* TPaintBox::Picture() const
{
    SettleContent();
    if (origin_ == 0 || !picture_ || picture_->Empty()) return picture_;
    if (origin_ >= picture_->Width()) {
        // Resized under the ring: its owner redraws it whole.
        origin_ = 0;
        return picture_;
    }
    // Turns the rows left by the origin: the part before it goes aside, the rest moves to the
    // left edge, and the part set aside follows at the right end.
    const int width = picture_->Width();
    const int height = picture_->Height();
    const int origin = origin_;
    TBitmap start;
    start.SetSize(origin, height);
    start.Canvas()->CopyRect({0, 0, origin, height}, picture_->Canvas(), {0, 0, origin, height});
    TCanvas* canvas = picture_->Canvas();
    canvas->CopyRect({0, 0, width - origin, height}, canvas, {origin, 0, width, height});
    canvas->CopyRect({width - origin, 0, width, height}, start.Canvas(), {0, 0, origin, height});
    origin_ = 0;
    return picture_;
}

void TPaintBox::SetOrigin(int x)
{
    const int width = picture_ ? picture_->Width() : 0;
    origin_ = width > 0 ? ((x % width) + width) % width : 0;
}

void TPaintBox::Invalidate() { widget_->update(); }
void TPaintBox::Repaint() { widget_->repaint(); }

void TPaintBox::RunPaint()
{
    Dispatch([this] { Paint(); });
}

void TPaintBox::Paint()
{
    if (OnPaint) OnPaint(this);
}
