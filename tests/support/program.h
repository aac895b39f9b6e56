#pragma once
// Starts the program in the current folder as its entry function does (application object, the
// four windows in order), with the error box replaced by a recorder; ends it again.
#include <QImage>
#include <string>
#include <vector>

void EnsureQtApplication();

class Program {
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::vector<std::string> errors;
    // The main window as it shows now: skin, display and controls.
    QImage GrabMain() const;
};
