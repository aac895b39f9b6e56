// The entry: the application object, the four windows in order, the message loop.
#include "app/wmain.h"
#include "dialogs/about.h"
#include "dialogs/unit2.h"
#include "graph/graph.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/forms.h"

int main()
{
    TApplication app;
    Application = &app;
    try {
        Application->Initialize();
        Application->Title = "Kestrov";
        Application->CreateForm(Form1);
        Application->CreateForm(Config);
        Application->CreateForm(AboutFrm);
        Application->CreateForm(GraphFrm);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
    return 0;
}
