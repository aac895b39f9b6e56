#include "reading/parser.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"

namespace {

constexpr std::size_t ReadingLength = 5;
// One more than a reading, so an overlong input is still seen as overlong at its unit letter.
constexpr std::size_t MaxInputLength = ReadingLength + 1;

// Accepts the gathered input into the text when it is a whole reading; empties the input either
// way. Returns true when the input was rejected.
bool CloseReading(std::string& input, std::string& text, char separator)
{
    const bool accepted = input.size() == ReadingLength && IsReadingText(input) && IsReadingNumber(input, separator);
    if (accepted) text = input;
    input.clear();
    return !accepted;
}

// Taken before ReadingLock and held while the observer runs, so that a new observer, once set,
// is the only one called.
std::mutex PairObserverLock;
// Guarded by ReadingLock: the last unit letter was a "V" that accepted this voltage, after the
// given number of resets. A reset (a connect) in between breaks the reading; the tick's no-data
// texts, which replace VoltageText on the display while the line is quiet, do not: the reading
// still arrived whole, only slowly.
bool VoltageJustAccepted = false;
std::string AcceptedVoltage;
std::uint64_t AcceptedAfterResets = 0;
ReadingPairObserver PairObserver;
// Guarded by ReadingLock: ReadingResets at the last "V" and the last "A". A connect joins the line
// inside a reading, and what came of it before the connect is missing: the first "V" and the first
// "A" after a reset may each close an input holding part of that reading (or text gathered under
// the mode left from before). Their rejection still sets ErrorFlag, but it is no fault of the line
// and MalformedInputCount leaves it out.
std::optional<std::uint64_t> VoltageLetterAfterResets;
std::optional<std::uint64_t> CurrentLetterAfterResets;

}  // namespace

void SetReadingPairObserver(ReadingPairObserver observer)
{
    std::lock_guard lock(PairObserverLock);
    PairObserver = std::move(observer);
}

bool IsReadingNumber(const std::string& text, char separator)
{
    // A syntactic test rather than a conversion: it runs under the reading lock at 11,500 bytes
    // a second, and for these texts it is exactly what StrToFloat accepts (tests compare the two).
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false, separators = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == separator && !separators) {
            separators = true;
        } else {
            return false;
        }
    }
    return digits;
}

bool ParseChar(ReadingState& state, char c, char separator)
{
    switch (c) {
    case '\n':
    case '\0':
        return false;
    case ',':
    case '.':
        c = separator;
        break;
    case 'A':
        state.ReadingMode = 1;
        return CloseReading(state.CurrentInput, state.CurrentText, separator);
    case 'V':
        state.ReadingMode = 2;
        return CloseReading(state.VoltageInput, state.VoltageText, separator);
    default:
        break;
    }
    if (!IsReadingChar(c)) return true;
    std::string* input = state.ReadingMode == 1   ? &state.VoltageInput
                         : state.ReadingMode == 2 ? &state.CurrentInput
                                                  : nullptr;
    if (input && input->size() < MaxInputLength) input->push_back(c);
    return false;
}

bool ParseText(ReadingState& state, const std::string& text, char separator)
{
    bool malformed = false;
    for (const char c : text) malformed |= ParseChar(state, c, separator);
    return malformed;
}

void ParseReceivedText(std::string_view text)
{
    DataFlag = true;
    // A start-up that failed before making the separator leaves it empty: use the runtime's.
    const char separator =
        DecimalSeparatorText.size() == 1 ? DecimalSeparatorText[0] : FormatSettings().DecimalSeparator;
    std::lock_guard observerLock(PairObserverLock);
    // Kept between calls under PairObserverLock, so that a pair costs no allocation.
    static std::vector<ReadingPair> pairs;
    pairs.clear();
    {
        std::lock_guard lock(ReadingLock);
        ReadingState state{VoltageText, CurrentText, VoltageInput, CurrentInput, ReadingMode};
        bool anyRejected = false;
        std::uint64_t malformed = 0;
        for (const char c : text) {
            const bool rejected = ParseChar(state, c, separator);
            anyRejected |= rejected;
            bool joinedMidReading = false;
            if (c == 'V' || c == 'A') {
                auto& lastLetter = c == 'V' ? VoltageLetterAfterResets : CurrentLetterAfterResets;
                joinedMidReading = lastLetter != ReadingResets;
                lastLetter = ReadingResets;
            }
            malformed += rejected && !joinedMidReading ? 1 : 0;
            if (c == 'V') {
                VoltageJustAccepted = !rejected;
                if (!rejected) {
                    AcceptedVoltage = VoltageText;
                    AcceptedAfterResets = ReadingResets;
                }
            } else if (c == 'A') {
                const bool fresh = VoltageJustAccepted && AcceptedAfterResets == ReadingResets;
                if (!rejected && PairObserver) pairs.push_back({fresh ? AcceptedVoltage : VoltageText, CurrentText, {}, fresh});
                VoltageJustAccepted = false;
            }
        }
        if (anyRejected) ErrorFlag = true;
        if (malformed > 0) MalformedInputCount.fetch_add(malformed, std::memory_order_relaxed);
    }
    if (pairs.empty()) return;
    const auto received = std::chrono::steady_clock::now();
    for (ReadingPair& pair : pairs) {
        pair.Received = received;
        PairObserver(pair);
    }
}

void ParseReceivedBlock(const char* data, int length)
{
    const auto count = static_cast<std::size_t>(data ? std::clamp(length, 0, 511) : 0);
    const void* zero = count > 0 ? std::memchr(data, '\0', count) : nullptr;
    ParseReceivedText(std::string_view(data, zero ? static_cast<const char*>(zero) - data : count));
}
