/*
 * Shows a picture on a Qt widget and passes mouse input to the handlers set on its control.
 * Painting reads the control's bitmap afresh each time, so the widget holds no copy. Handlers run
 * inside Dispatch, and the press state links a press to its release to form a click. After a
 * change to the picture or its flags, PictureChanged brings size, repaint and form shape up to
 * date.
 */
#include "platform/vcl/image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/internal/paint_region.h"
#include "platform/vcl/internal/qt_widgets.h"

class ImageWidget : public QWidget {
public:
    ImageWidget(TImage* owner, QWidget* parent);
    TImage* owner;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

ImageWidget::ImageWidget(TImage* o, QWidget* parent) : QWidget(parent), owner(o) { setMouseTracking(true); }

void ImageWidget::paintEvent(QPaintEvent* event)
{
    TBitmap* picture = owner->Picture();
    if (picture->Empty()) return;
    QPainter p(this);
    const QImage& image = owner->Transparent ? picture->MaskedImage() : picture->Image();
    PaintRegionByRect(p, event->region(), [&](const QRect&) { p.drawImage(0, 0, image); });
}

namespace {
TMouseButton ToButton(Qt::MouseButton b)
{
    if (b == Qt::RightButton) return mbRight;
    if (b == Qt::MiddleButton) return mbMiddle;
    return mbLeft;
}
}  // namespace

void ImageWidget::mousePressEvent(QMouseEvent* e)
{
    pressed_ = true;
    const QPoint pos = e->position().toPoint();
    Dispatch([&] {
        if (owner->OnMouseDown) owner->OnMouseDown(owner, ToButton(e->button()), 0, pos.x(), pos.y());
    });
}

void ImageWidget::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    Dispatch([&] {
        if (owner->OnMouseMove) owner->OnMouseMove(owner, 0, pos.x(), pos.y());
    });
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // A click needs a press first and a release inside the widget: at 40 pixels wide, x = 39
    // counts and x = 40 does not. The flag is cleared before the handlers run, and OnClick follows
    // OnMouseUp.
    const bool click = pressed_ && rect().contains(pos);
    pressed_ = false;
    Dispatch([&] {
        if (owner->OnMouseUp) owner->OnMouseUp(owner, ToButton(e->button()), 0, pos.x(), pos.y());
    });
    if (click && owner->OnClick) {
        Dispatch([&] { owner->OnClick(owner); });
    }
}

TImage::TImage(TComponent* owner) : TControl(owner, new ImageWidget(this, ClientOf(owner)))
{
    // Pictures lie beneath the form's drawing surface.
    if (form_ && form_->Layer()) widget_->stackUnder(form_->Layer());
}

void TImage::LoadPicture(const std::string& name)
{
    // A failed load throws here, so the widget keeps its size and no repaint is asked for.
    picture_.LoadFromFile(name);
    PictureChanged();
}

void TImage::PictureChanged()
{
    picture_.Transparent = Transparent;
    // An empty picture leaves the size alone instead of shrinking the widget to nothing.
    if (AutoSize && !picture_.Empty()) widget_->resize(picture_.Width(), picture_.Height());
    widget_->update();
    if (form_) form_->UpdateShape();
}
