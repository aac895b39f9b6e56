#include "platform/vcl/label.h"

#include <QLabel>
#include <QMouseEvent>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

class LabelWidget : public QLabel {
public:
    LabelWidget(TLabel* owner, QWidget* parent);
    TLabel* owner;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

LabelWidget::LabelWidget(TLabel* o, QWidget* parent) : QLabel(parent), owner(o) {}

void LabelWidget::mousePressEvent(QMouseEvent* e)
{
    // A label takes its clicks, so a press on it never reaches what lies beneath.
    e->accept();
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (rect().contains(e->position().toPoint()) && owner->OnClick) {
        Dispatch([this] { owner->OnClick(owner); });
    }
}

TLabel::TLabel(TComponent* owner) : TControl(owner, new LabelWidget(this, ClientOf(owner)))
{
    static_cast<QLabel*>(widget_)->setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption)
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setText(ToQString(caption));
    // Labels size themselves to their caption from where they stand, so no caption is cut.
    if (AutoSize) label->resize(label->sizeHint());
}
std::string TLabel::Caption() const { return FromQString(static_cast<QLabel*>(widget_)->text()); }

void TLabel::SetTransparent(bool transparent) { widget_->setAutoFillBackground(!transparent); }

void TLabel::SetFont(const TFont& font)
{
    TControl::SetFont(font);
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    widget_->setPalette(pal);
    if (AutoSize) widget_->resize(widget_->sizeHint());
}

void TLabel::SetColor(TColor color)
{
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(pal);
    widget_->setAutoFillBackground(true);
}

TStaticText::TStaticText(TComponent* owner) : TLabel(owner) {}
