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
    // Set when the owner is built: a label made on a shown window is shown (and gets its show
    // event) while its base part is still being constructed.
    bool ownerReady = false;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

LabelWidget::LabelWidget(TLabel* o, QWidget* parent) : QLabel(parent), owner(o) {}

void LabelWidget::showEvent(QShowEvent* event)
{
    // Before it is painted, and before its window's own show event (which takes the window's shape).
    if (ownerReady) owner->SettleSize();
    QLabel::showEvent(event);
}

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
    static_cast<LabelWidget*>(widget_)->ownerReady = true;
}

void TLabel::SetCaption(const std::string& caption)
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setText(ToQString(caption));
    Fit();
}
void TLabel::SetWordWrap(bool wrap)
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setWordWrap(wrap);
    label->setAlignment(wrap ? Qt::AlignLeft | Qt::AlignTop : label->alignment());
}

int TLabel::WrappedHeight() const
{
    const auto* label = static_cast<QLabel*>(widget_);
    return label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
}

std::string TLabel::Caption() const { return FromQString(static_cast<QLabel*>(widget_)->text()); }

void TLabel::SetTransparent(bool transparent) { widget_->setAutoFillBackground(!transparent); }

void TLabel::SetFont(const TFont& font)
{
    TControl::SetFont(font);
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    widget_->setPalette(pal);
    Fit();
}

void TLabel::SetColor(TColor color)
{
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(pal);
    widget_->setAutoFillBackground(true);
}

// Labels size themselves to their caption from where they stand, so no caption is cut.
void TLabel::Fit()
{
    if (!AutoSize) return;
    fitDue_ = true;
    if (widget_->isVisible()) SettleSize();
}

// A measure that fell due is taken whatever AutoSize says now, as it would have been at once.
void TLabel::SettleSize() const
{
    if (!fitDue_) return;
    fitDue_ = false;
    widget_->resize(widget_->sizeHint());
}

void TLabel::DropPendingSize() { fitDue_ = false; }

TStaticText::TStaticText(TComponent* owner) : TLabel(owner) {}
