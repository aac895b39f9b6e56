// Loaded into CuteCom (LD_PRELOAD) by the CPU benchmarks. CuteCom opens its port only when its
// Open button is pressed and has no option to open it at start, so this presses the button once
// the window is up, as a user would, and says on standard error what came of it: the port's
// settings when it opened, or the text of the message box CuteCom shows when it did not.
// Built against CuteCom's own Qt 5, not the program's Qt.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QIODevice>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// The session's Open button (named so in CuteCom's control panel form).
QAbstractButton* FindOpenButton()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("m_bt_open")) return qobject_cast<QAbstractButton*>(widget);
    }
    return nullptr;
}

QIODevice* FindSerialPort()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QIODevice* device : window->findChildren<QIODevice*>()) {
            if (device->inherits("QSerialPort")) return device;
        }
    }
    return nullptr;
}

// CuteCom reports a failed open in a modal message box, which nobody closes offscreen.
void ReportMessageBox()
{
    if (const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        std::fprintf(stderr, "cutecom-opener: CuteCom says: %s: %s\n", qPrintable(box->windowTitle()),
                     qPrintable(box->text()));
    }
}

void PressOpen(int triesLeft)
{
    QAbstractButton* open = FindOpenButton();
    if (!open) {
        if (triesLeft > 0) {
            QTimer::singleShot(100, [triesLeft] { PressOpen(triesLeft - 1); });
        } else {
            std::fprintf(stderr, "cutecom-opener: CuteCom's Open button was not found\n");
        }
        return;
    }
    QTimer::singleShot(2000, ReportMessageBox);
    if (!open->isChecked()) open->click();
    const QIODevice* port = FindSerialPort();
    if (port && port->isOpen()) {
        std::fprintf(stderr,
                     "cutecom-opener: port open, %d baud, %d data bits, parity %d, stop bits %d, flow control %d\n",
                     port->property("baudRate").toInt(), port->property("dataBits").toInt(),
                     port->property("parity").toInt(), port->property("stopBits").toInt(),
                     port->property("flowControl").toInt());
    } else {
        std::fprintf(stderr, "cutecom-opener: the port did not open\n");
    }
}

void PressOpenWhenRunning()
{
    QTimer::singleShot(0, [] { PressOpen(100); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(PressOpenWhenRunning)
