#pragma once
// Printing: the print dialog that chooses the program's one printer. A rich edit prints on that
// printer (TRichEdit::Print). UI thread only.
#include <functional>

#include "platform/vcl/component.h"

class QPrinter;

class TPrintDialog : public TComponent {
public:
    explicit TPrintDialog(TComponent* owner);
    // Shows the dialog over the active window; true when the user confirmed a printer.
    bool Execute();

    // Stands in for the dialog (tests): sets the printer up, e.g. to write a PDF file, and
    // returns true to confirm or false to cancel. An empty hook brings the real dialog back.
    using ExecuteHook = std::function<bool(QPrinter& printer)>;
    static void SetExecuteHook(ExecuteHook hook);
};
