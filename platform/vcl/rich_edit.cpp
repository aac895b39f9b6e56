#include "platform/vcl/rich_edit.h"

#include <QTextEdit>

#include "platform/rtl/textfile.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

void TStrings::SaveToFile(const std::string& name) const { WriteTextLines(name, Items); }

class RichEditWidget : public QTextEdit {
public:
    RichEditWidget(TRichEdit* o, QWidget* parent) : QTextEdit(parent), owner(o) {}
    TRichEdit* owner;
    // Set when the owner is built: a box made on a shown window is shown while its base part is
    // still being constructed.
    bool ownerReady = false;

protected:
    void showEvent(QShowEvent* event) override
    {
        if (ownerReady) owner->SettleContent();
        QTextEdit::showEvent(event);
    }
};

TRichEdit::TRichEdit(TComponent* owner) : TControl(owner, new RichEditWidget(this, ClientOf(owner)))
{
    auto* edit = static_cast<RichEditWidget*>(widget_);
    edit->setAcceptRichText(false);
    edit->ownerReady = true;
}

void TRichEdit::LinesChanged()
{
    linesDue_ = true;
    if (widget_->isVisible()) SettleContent();
}

// The font first, then the lines: the order in which the program sets them.
void TRichEdit::SettleContent() const
{
    auto* edit = static_cast<QTextEdit*>(widget_);
    if (fontDue_) {
        fontDue_ = false;
        edit->setFont(ToQFont(font_));
    }
    if (linesDue_) {
        linesDue_ = false;
        QStringList lines;
        for (const auto& line : lines_.Items) lines << ToQString(line);
        edit->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

void TRichEdit::SetReadOnly(bool readOnly) { static_cast<QTextEdit*>(widget_)->setReadOnly(readOnly); }

void TRichEdit::SetScrollBars(bool both)
{
    auto* edit = static_cast<QTextEdit*>(widget_);
    const auto policy = both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    edit->setHorizontalScrollBarPolicy(policy);
    edit->setVerticalScrollBarPolicy(policy);
    edit->setLineWrapMode(both ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
}

void TRichEdit::SetFont(const TFont& font)
{
    font_ = font;
    fontDue_ = true;
    auto* edit = static_cast<QTextEdit*>(widget_);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, ToQColor(font.Color));
    edit->setPalette(pal);
    if (widget_->isVisible()) SettleContent();
}

std::string TRichEdit::Text() const { return FromQString(static_cast<QTextEdit*>(Handle())->toPlainText()); }
