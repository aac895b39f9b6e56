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
        const TBitmap* picture = owner->Picture();
        const QRect area = event->rect();
        if (!picture || picture->Empty()) {
            p.fillRect(area, palette().window());
            return;
        }
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect shown = area & QRect(0, 0, picture->Width(), picture->Height());
        if (!shown.isEmpty()) p.drawImage(shown.topLeft(), picture->Image(), shown);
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
    widget_->update();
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
