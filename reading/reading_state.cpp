#include "reading/reading_state.h"

#include <algorithm>

std::string VoltageText;
std::string CurrentText;
std::string VoltageInput;
std::string CurrentInput;
std::int16_t ReadingMode = 0;
std::mutex ReadingLock;

std::atomic<bool> DataFlag{false};
std::atomic<bool> ErrorFlag{false};

bool ConnectedFlag = false;

bool IsReadingChar(char c) { return c >= '+' && c <= '9' && c != '/'; }

bool IsReadingText(const std::string& text) { return std::all_of(text.begin(), text.end(), IsReadingChar); }
