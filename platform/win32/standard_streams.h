#pragma once
// The standard input, output and error (descriptors 0, 1 and 2). A program started with one of
// them closed (from cron, a daemon, `>&-`) would hand that number to the first file or serial port
// it opens, and whatever it then writes to the stream would land there: a recording down the
// serial line, a warning inside a settings file. Main thread, before anything else is opened.

struct StandardStreams {
    // The standard output as the program found it: open for writing (what `--out -` needs), or
    // closed, or open for reading only.
    bool outputWritable = true;
};

// Opens /dev/null on each of the three descriptors that is closed (reading for the input, writing
// for the others), and tells how the standard output was found. Call it first in main.
StandardStreams OpenStandardStreams();
