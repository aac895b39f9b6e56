/*
 * Asks the user for a path through Qt's file dialogs and writes a form's picture to a file. Each
 * Execute consults its class's chooser first and opens the Qt dialog, over the main form if there
 * is one, only when none is set. The chosen path comes back in FileName. A picture is encoded in
 * memory before SaveFile gets it.
 */
#include "platform/vcl/dialogs.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/save_file.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/internal/qt_convert.h"

namespace {
// Shared by all dialogs of the class; setting an empty function brings the Qt dialog back.
TSaveDialog::Chooser chooser;
TOpenDialog::Chooser openChooser;
}  // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetChooser(Chooser c) { openChooser = std::move(c); }

bool TOpenDialog::Execute()
{
    if (openChooser) return openChooser(*this);
    QWidget* parent = Application && Application->MainForm() ? Application->MainForm()->Handle() : nullptr;
    const QString path = QFileDialog::getOpenFileName(parent, ToQString(Title), ToQString(InitialDir), ToQString(Filter));
    // Qt returns an empty path on cancel, and FileName then keeps its old value.
    if (path.isEmpty()) return false;
    FileName = FromQString(path);
    return true;
}

TSaveDialog::TSaveDialog(TComponent* owner) : TComponent(owner) {}

void TSaveDialog::SetChooser(Chooser c) { chooser = std::move(c); }

bool TSaveDialog::Execute()
{
    bool chosen;
    if (chooser) {
        chosen = chooser(*this);
    } else {
        QWidget* parent = Application && Application->MainForm() ? Application->MainForm()->Handle() : nullptr;
        const QString start = InitialDir.empty() ? ToQString(FileName) : ToQString(InitialDir + "/" + FileName);
        const QString path = QFileDialog::getSaveFileName(parent, ToQString(Title), start, ToQString(Filter));
        chosen = !path.isEmpty();
        if (chosen) FileName = FromQString(path);
    }
    // Applies to a chooser's answer too: with "png", "trace" becomes "trace.png", while "trace.v2"
    // has a suffix and stays.
    if (chosen && !DefaultExt.empty() && QFileInfo(ToQString(FileName)).suffix().isEmpty()) {
        FileName += "." + DefaultExt;
    }
    return chosen;
}

void SaveFormPicture(TForm* form, const std::string& path)
{
    const QImage picture = form->Client()->grab().toImage();
    QByteArray png;
    QBuffer buffer(&png);
    // A failed grab or encoding throws here, before anything is written to path.
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        throw EFCreateError(FormatMessage(SFCreateError, path));
    }
    // Written as every file we keep: never onto a FIFO, device or folder, and never cut.
    if (const std::string why = SaveFile(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        !why.empty()) {
        throw EFCreateError(FormatMessage(SFCreateError, path) + ": " + why + ".");
    }
}
