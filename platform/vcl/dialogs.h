#pragma once
// The standard file dialogs for saving and opening, and a form's picture as a file. UI thread only.
#include <functional>
#include <string>

#include "platform/vcl/controls.h"

class TSaveDialog : public TComponent {
public:
    explicit TSaveDialog(TComponent* owner);
    std::string Title;
    std::string InitialDir;
    std::string FileName;    // proposed name in, chosen path out
    std::string Filter;      // "PNG picture (*.png)"
    std::string DefaultExt;  // "png": added when the chosen name has no extension
    // Shows the dialog; true when the user chose a file (then FileName holds it).
    bool Execute();

    // Tests answer the dialog instead of a person: the chooser sets FileName and says yes or no.
    using Chooser = std::function<bool(TSaveDialog& dialog)>;
    static void SetChooser(Chooser chooser);
};

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);
    std::string Title;
    std::string InitialDir;
    std::string FileName;  // the chosen path out
    std::string Filter;    // "Recordings (*.csv *.jsonl)"
    // Shows the dialog; true when the user chose an existing file (then FileName holds it).
    bool Execute();

    // Tests answer the dialog instead of a person: the chooser sets FileName and says yes or no.
    using Chooser = std::function<bool(TOpenDialog& dialog)>;
    static void SetChooser(Chooser chooser);
};

class TForm;
// Writes the form's client area as it shows now, at its pixels, as a PNG file: a new file, or one
// replacing a regular file, by SaveFile's rules (platform/rtl/save_file.h). Throws EFCreateError
// "Cannot create file %s: " and why ("it is a FIFO, not a regular file", "Permission denied").
void SaveFormPicture(TForm* form, const std::string& path);
