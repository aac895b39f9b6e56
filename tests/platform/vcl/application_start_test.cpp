// The program's own start: TApplication::Initialize makes the Qt application itself (no test
// harness makes one first) and loads fontconfig's configuration on a second thread meanwhile.
// Under ThreadSanitizer this runs that thread beside the connection to the display.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <QApplication>

#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"

TEST(ApplicationStart, InitializeLoadsTheFontsAndTextLaysOutAfter)
{
    ASSERT_EQ(QApplication::instance(), nullptr);
    TApplication app;
    app.Initialize();
    ASSERT_NE(QApplication::instance(), nullptr);

    // The configuration the thread loaded is the process's, with the system's fonts in it.
    FcFontSet* fonts = FcConfigGetFonts(FcConfigGetCurrent(), FcSetSystem);
    ASSERT_NE(fonts, nullptr);
    EXPECT_GT(fonts->nfont, 0);

    // A label sizes itself to its caption, as the main window's lamp captions do.
    auto* form = new TForm(&app);
    auto* label = new TLabel(form);
    label->SetCaption("RX");
    EXPECT_GT(label->Width(), 0);
    EXPECT_GT(label->Height(), 0);
}
