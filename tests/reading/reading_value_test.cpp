// The numbers of a reading: power and resistance as every headless program derives them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "reading/reading_value.h"

namespace {

TEST(ReadingNumbers, PowerAndResistanceFollowFromBothTexts)
{
    struct Case {
        const char* voltage;
        const char* current;
        std::optional<double> watts;
        std::optional<double> ohms;
    };
    const Case cases[] = {
        {"12,34", "1.234", 12.34 * 1.234, 12.34 / 1.234},
        {"+05.00", "-0,500", -2.5, -10.0},
        {"12,34", "0,000", 0.0, std::nullopt},    // no resistance at zero current
        {"12,34", "-0.000", -0.0, std::nullopt},  // nor at a negative zero
        {"0,00", "1,000", 0.0, 0.0},
        {"--.--", "1,000", std::nullopt, std::nullopt},  // the display's no-data text
        {"12,34", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voltage) + " V " + c.current + " A");
        const ReadingNumbers numbers = NumbersOf(c.voltage, c.current);
        EXPECT_EQ(numbers.volts, ReadingValue(c.voltage));
        EXPECT_EQ(numbers.amperes, ReadingValue(c.current));
        ASSERT_EQ(numbers.watts.has_value(), c.watts.has_value());
        ASSERT_EQ(numbers.ohms.has_value(), c.ohms.has_value());
        if (c.watts) {
            EXPECT_EQ(*numbers.watts, *c.watts);
            EXPECT_EQ(std::signbit(*numbers.watts), std::signbit(*c.watts));
        }
        if (c.ohms) {
            EXPECT_EQ(*numbers.ohms, *c.ohms);
        }
    }
}

}  // namespace
