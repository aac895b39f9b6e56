#pragma once
// The Qt widgets behind the window layer's forms and controls; used inside platform/vcl only.
#include <QImage>
#include <QWidget>

#include "platform/vcl/forms.h"

// The top-level window of a form.
class FormWindow : public QWidget {
public:
    FormWindow(TForm* form);
    TForm* form;
    TColor color = clBtnFace;
    bool closingByProgram = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// The form's drawing surface: an image as large as the client area, see-through where nothing
// was drawn, stacked above pictures and below every other control, blind to the mouse.
class CanvasLayer : public QWidget {
public:
    explicit CanvasLayer(QWidget* parent);
    QImage image;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The widget a control placed on `owner` goes into: the client area of a form, else none.
QWidget* ClientOf(TComponent* owner);

// Gives the rich edits among the window's children that are about to be shown their real text
// box (rich_edit.cpp): the form's window calls it when it is shown, before it is mapped.
void MakeShownRichEditsReal(QWidget* window);
