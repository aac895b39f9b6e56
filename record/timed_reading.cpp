/*
 * Makes readings whose numbers are worked out once from their texts, at construction, so later
 * consumers need not parse the texts again.
 */
#include "record/timed_reading.h"

#include "reading/reading_value.h"

TimedReading::TimedReading(std::string voltageText, std::string currentText,
                           std::chrono::steady_clock::time_point receivedAt,
                           std::chrono::system_clock::time_point wallAt, bool gap)
    : voltage(std::move(voltageText)), current(std::move(currentText)), received(receivedAt), wall(wallAt),
      afterGap(gap)
{
    // Uses the members, because the text parameters were moved from in the initializer list.
    const ReadingNumbers numbers = NumbersOf(voltage, current);
    volts = numbers.volts;
    amperes = numbers.amperes;
    watts = numbers.watts;
    ohms = numbers.ohms;
}

TimedReading StampReading(std::string voltage, std::string current)
{
    return TimedReading{std::move(voltage), std::move(current), std::chrono::steady_clock::now(),
                        std::chrono::system_clock::now()};
}
