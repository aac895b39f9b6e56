/*
 * Checks that the separator text and both masks follow the runtime's decimal separator: "00,00"
 * and "0,000" under a comma, "00.00" and "0.000" under a point.
 */
#include <gtest/gtest.h>

#include "reading/locale_texts.h"
#include "tests/support/separator_scope.h"

namespace {

TEST(LocaleTexts, SeparatorAndMasksFollowTheLocale)
{
    struct Case { char separator; const char* text; const char* voltage; const char* current; };
    for (const Case& c : {Case{',', ",", "00,00", "0,000"}, Case{'.', ".", "00.00", "0.000"}}) {
        SeparatorScope locale(c.separator);
        EXPECT_EQ(MakeDecimalSeparatorText(), c.text);
        EXPECT_EQ(MakeVoltageMask(), c.voltage);
        EXPECT_EQ(MakeCurrentMask(), c.current);
    }
}

}  // namespace
