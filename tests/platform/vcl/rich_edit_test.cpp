// A rich edit on a window not shown yet takes its font and lines when it is shown or reached;
// it must then look and read as one that took them at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <memory>

#include "platform/vcl/forms.h"
#include "platform/vcl/rich_edit.h"
#include "tests/support/program.h"

namespace {

// The about window's box: bounds, read-only, both scroll bars, a bold font, then the lines.
TRichEdit* MakeBox(TForm& form)
{
    auto* box = new TRichEdit(&form);
    box->SetBounds(8, 8, 220, 120);
    box->SetReadOnly(true);
    box->SetScrollBars(true);
    TFont font;
    font.Height = -12;
    font.Bold = true;
    font.Color = clBlue;
    box->SetFont(font);
    for (const char* line : {"Payment Instructions", "", "Name:      Someone", "          Thank You."})
        box->Lines().Add(line);
    box->LinesChanged();
    return box;
}

QImage Shot(TForm& form)
{
    QApplication::processEvents();
    return form.Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(RichEdit, ABoxBuiltOnAHiddenWindowShowsAndReadsAsOneBuiltOnAShownWindow)
{
    EnsureQtApplication();
    TForm atOnce(nullptr);
    atOnce.SetClientSize(240, 140);
    atOnce.Show();
    TRichEdit* reference = MakeBox(atOnce);

    TForm late(nullptr);
    late.SetClientSize(240, 140);
    TRichEdit* box = MakeBox(late);
    late.Show();
    EXPECT_EQ(Shot(late), Shot(atOnce));
    EXPECT_EQ(box->Text(), reference->Text());

    // Reached before it is ever shown (the text read, or printed), it has its lines.
    TForm hidden(nullptr);
    EXPECT_EQ(MakeBox(hidden)->Text(), "Payment Instructions\n\nName:      Someone\n          Thank You.");
}
