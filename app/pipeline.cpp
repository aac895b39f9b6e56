#include "app/pipeline.h"

// Never destroyed: the parser's hook may hand over a reading while the process's other objects
// go at exit, so what it leads to stays.
ReadingPipeline& ProgramPipeline()
{
    static ReadingPipeline* const pipeline = new ReadingPipeline;
    return *pipeline;
}

ReadingStatistics& ProgramStatistics()
{
    static ReadingStatistics* const statistics = new ReadingStatistics;
    return *statistics;
}
