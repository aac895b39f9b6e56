/*
 * Holds the reading state that the parser fills and other threads copy or reset. SnapshotReadings
 * and ResetReadings each handle the guarded fields under a single hold of ReadingLock, so no
 * snapshot sees a half-done reset.
 */
#include "reading/reading_state.h"

#include <algorithm>

#include "reading/locale_texts.h"

std::string VoltageText;
std::string CurrentText;
std::string VoltageInput;
std::string CurrentInput;
std::int16_t ReadingMode = 0;
std::mutex ReadingLock;
std::uint64_t ReadingResets = 0;

std::atomic<bool> DataFlag{false};
std::atomic<bool> ErrorFlag{false};
std::atomic<std::uint64_t> MalformedInputCount{0};

bool ConnectedFlag = false;

bool IsReadingChar(char c) { return c >= '+' && c <= '9' && c != '/'; }

bool IsReadingText(const std::string& text) { return std::all_of(text.begin(), text.end(), IsReadingChar); }

ReadingSnapshot SnapshotReadings(NoDataTexts noData)
{
    std::lock_guard lock(ReadingLock);
    // Read once, so the masking decision and the returned DataArrived agree even if the event
    // thread sets the flag meanwhile.
    const bool dataArrived = DataFlag;
    if (noData == NoDataTexts::Mask && !dataArrived) {
        // Replaces the shared texts, not just the copy, so later Keep snapshots also show the
        // masks until new readings are accepted.
        CurrentText = CurrentMask;
        VoltageText = VoltageMask;
    }
    return {VoltageText, CurrentText, VoltageInput, CurrentInput, ReadingMode, dataArrived};
}

void ResetReadings(const std::string& voltageText, const std::string& currentText, std::optional<std::int16_t> mode)
{
    {
        std::lock_guard lock(ReadingLock);
        VoltageInput.clear();
        VoltageText = voltageText;
        CurrentInput.clear();
        CurrentText = currentText;
        if (mode) ReadingMode = *mode;
        ++ReadingResets;
    }
    DataFlag = false;
    ErrorFlag = false;
}
