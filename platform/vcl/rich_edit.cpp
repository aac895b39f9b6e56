#include "platform/vcl/rich_edit.h"

#include <QTextEdit>

#include "platform/rtl/textfile.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

void TStrings::SaveToFile(const std::string& name) const { WriteTextLines(name, Items); }

TRichEdit::TRichEdit(TComponent* owner) : TControl(owner, new QTextEdit(ClientOf(owner)))
{
    auto* edit = static_cast<QTextEdit*>(widget_);
    edit->setAcceptRichText(false);
}

void TRichEdit::LinesChanged()
{
    QStringList lines;
    for (const auto& line : lines_.Items) lines << ToQString(line);
    static_cast<QTextEdit*>(widget_)->setPlainText(lines.join(QLatin1Char('\n')));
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
    TControl::SetFont(font);
    auto* edit = static_cast<QTextEdit*>(widget_);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, ToQColor(font.Color));
    edit->setPalette(pal);
}

std::string TRichEdit::Text() const { return FromQString(static_cast<QTextEdit*>(widget_)->toPlainText()); }
