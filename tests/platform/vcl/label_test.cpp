// A label sizes itself to its caption and font. On a window not shown yet it measures late (when
// shown or when its size is read); what the user sees and what code reads must be what measuring
// at once gave.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "tests/support/program.h"

namespace {

TFont BigBold()
{
    TFont font;
    font.Height = -16;
    font.Bold = true;
    return font;
}

}  // namespace

TEST(Label, AHiddenWindowsLabelShowsAndReadsTheSizeMeasuringAtOnceGave)
{
    EnsureQtApplication();
    const struct {
        const char* name;
        std::function<void(TLabel&)> build;  // on the hidden window
        bool expectFitted;                    // else 50 x 40, the bounds set last
    } cases[] = {
        {"caption", [](TLabel& l) { l.SetCaption("Version 1.3"); }, true},
        {"bounds, font, caption",
         [](TLabel& l) {
             l.SetBounds(60, 24, 92, 20);
             l.SetFont(BigBold());
             l.SetCaption("Version 1.3");
         },
         true},
        {"caption, then bounds win",
         [](TLabel& l) {
             l.SetCaption("Version 1.3");
             l.SetBounds(5, 5, 50, 40);
         },
         false},
        {"caption, then a bigger font",
         [](TLabel& l) {
             l.SetCaption("Version 1.3");
             l.SetFont(BigBold());
         },
         true},
    };
    for (const auto& c : cases) {
        for (const bool readFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readFirst ? ", size read while hidden" : ", shown"));
            auto form = std::make_unique<TForm>(nullptr);
            auto* label = new TLabel(form.get());
            c.build(*label);
            const QSize expected = c.expectFitted ? label->Handle()->sizeHint() : QSize(50, 40);
            if (readFirst) {
                EXPECT_EQ(QSize(label->Width(), label->Height()), expected);
            }
            form->Show();
            QApplication::processEvents();
            EXPECT_EQ(label->Handle()->size(), expected);
            EXPECT_EQ(QSize(label->Width(), label->Height()), expected);
            // Once on the screen, a new caption is measured at once.
            label->SetCaption("A longer caption than before");
            EXPECT_EQ(label->Handle()->size(), label->Handle()->sizeHint());
        }
    }
}

TEST(Label, AHiddenLabelOnAShownWindowMeasuresWhenItIsShown)
{
    EnsureQtApplication();
    auto form = std::make_unique<TForm>(nullptr);
    form->Show();
    auto* label = new TLabel(form.get());
    label->SetVisible(false);
    label->SetCaption("\u25CF REC");
    label->SetVisible(true);
    EXPECT_EQ(label->Handle()->size(), label->Handle()->sizeHint());
}
