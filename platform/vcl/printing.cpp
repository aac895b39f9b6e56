#include "platform/vcl/printing.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/rich_edit.h"
#include "platform/vcl/internal/qt_convert.h"

namespace {

TPrintDialog::ExecuteHook& Hook()
{
    static TPrintDialog::ExecuteHook hook;
    return hook;
}

QPrinter* printer = nullptr;

// The one printer of the run: the dialog chooses it and keeps the choice for the next print.
// It goes with the Qt application, whose print support it uses.
QPrinter* ThePrinter()
{
    if (!printer) {
        printer = new QPrinter(QPrinter::HighResolution);
        qAddPostRoutine([] {
            delete printer;
            printer = nullptr;
        });
    }
    return printer;
}

[[noreturn]] void PrintFailed(const QString& why)
{
    throw Exception(FromQString(QStringLiteral("Printing failed: ") + why));
}

QString Destination(const QPrinter& p)
{
    if (!p.outputFileName().isEmpty()) return QStringLiteral("the file %1").arg(p.outputFileName());
    return QStringLiteral("the printer \"%1\"").arg(p.printerName());
}

}  // namespace

TPrintDialog::TPrintDialog(TComponent* owner) : TComponent(owner) {}

bool TPrintDialog::Execute()
{
    QPrinter* p = ThePrinter();
    if (Hook()) return Hook()(*p);
    QPrintDialog dialog(p, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void TPrintDialog::SetExecuteHook(ExecuteHook hook) { Hook() = std::move(hook); }

void TRichEdit::Print(const std::string& title)
{
    QPrinter* p = ThePrinter();
    if (!p->isValid()) {
        PrintFailed(QStringLiteral("no printer is available. Install a printer, or print to a PDF file."));
    }
    p->setDocName(ToQString(title));

    auto* edit = static_cast<QTextEdit*>(Handle());
    std::unique_ptr<QTextDocument> doc(edit->document()->clone());
    doc->setDefaultFont(edit->font());
    // Laid out at the screen's resolution and scaled to the printer's, so the printout keeps the
    // proportions of the box; long lines wrap at the page's width.
    const double sx = p->logicalDpiX() / static_cast<double>(edit->logicalDpiX());
    const double sy = p->logicalDpiY() / static_cast<double>(edit->logicalDpiY());
    const QSizeF page(p->width() / sx, p->height() / sy);
    doc->setPageSize(page);

    QPainter painter;
    if (!painter.begin(p)) PrintFailed(Destination(*p) + QStringLiteral(" could not be opened for printing."));
    painter.scale(sx, sy);
    const int pages = doc->pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !p->newPage()) {
            painter.end();
            PrintFailed(Destination(*p) + QStringLiteral(" did not take page %1.").arg(i + 1));
        }
        painter.save();
        painter.translate(0, -i * page.height());
        doc->drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
        painter.restore();
    }
    if (!painter.end() || p->printerState() == QPrinter::Error) {
        PrintFailed(Destination(*p) + QStringLiteral(" did not finish the job."));
    }
}
