/*
 * Builds the application object and its four windows for one test and takes them down again, while
 * a single QApplication serves all tests of the process. The windows are reached through globals,
 * so only one Program may exist at a time.
 */
#include "tests/support/program.h"

#include <QApplication>
#include <QWidget>

#include "app/wmain.h"
#include "dialogs/about.h"
#include "dialogs/unit2.h"
#include "graph/graph.h"
#include "platform/vcl/forms.h"
#include "reading/reading_state.h"
#include "serial/port.h"

void EnsureQtApplication()
{
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "kestrov-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

Program::Program()
{
    EnsureQtApplication();
    Dragging = false;
    Application = new TApplication;
    Application->Initialize();
    Application->Title = "Kestrov";
    // The recorder holds this object's address, which stays right because Program cannot be
    // copied.
    Application->SetErrorBox([this](const std::string& message, const std::string&) { errors.push_back(message); });
    Application->CreateForm(Form1);
    Application->CreateForm(Config);
    Application->CreateForm(AboutFrm);
    Application->CreateForm(GraphFrm);
}

Program::~Program()
{
    // The serial port object outlives every window, as in the program; stop its thread here so
    // the next test starts disconnected.
    CloseSerialPort();
    ConnectedFlag = false;
    delete Application;
    Application = nullptr;
    Form1 = nullptr;
    Config = nullptr;
    AboutFrm = nullptr;
    GraphFrm = nullptr;
}

QImage Program::GrabMain() const
{
    // Lets pending repaints happen first. The format is the one GlyphPicture uses, so pixels
    // compare directly.
    QApplication::processEvents();
    return Form1->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
