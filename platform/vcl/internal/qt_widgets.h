#pragma once
// The Qt widgets behind the window layer's forms and controls; used inside platform/vcl only.
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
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

class ButtonWidget : public QAbstractButton {
public:
    ButtonWidget(TSpeedButton* owner, QWidget* parent);
    TSpeedButton* owner;
    bool hovered = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class ImageWidget : public QWidget {
public:
    ImageWidget(TImage* owner, QWidget* parent);
    TImage* owner;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

class LabelWidget : public QLabel {
public:
    LabelWidget(TLabel* owner, QWidget* parent);
    TLabel* owner;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

QFont ToQFont(const TFont& font);
QWidget* ClientOf(TComponent* owner);
