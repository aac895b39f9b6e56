#pragma once
// The window program's one reading pipeline, attached to the parser while the main window lives.
// The statistics are subscribed always, the recorder while recording; a feature that consumes
// readings (a live feed, alarms) subscribes a ReadingSubscriber of its own here and unsubscribes
// it before it goes. The staying-connected feature tells it when the line is lost and back, so
// nothing is integrated across a reconnect.
#include "record/pipeline.h"
#include "record/statistics.h"

ReadingPipeline& ProgramPipeline();
// The statistics since the last connect or reset, as the statistics window shows them.
ReadingStatistics& ProgramStatistics();
