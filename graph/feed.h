#pragma once
// The graph feed: one column on each chart of the graph window from the latest reading texts.
#include <string>

// Plots voltage x 10, current x 100 and power x 10, each rounded half to even, on UGraph, IGraph
// and PGraph. The texts use the locale's decimal separator; a text that does not convert raises
// EConvertError (the refresh tick has converted both before). UI thread only.
void FeedGraphs(const std::string& voltageText, const std::string& currentText);
