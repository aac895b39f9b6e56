#pragma once
// Forms and the application object. UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/controls.h"

class QWidget;
class QApplication;
class FormWindow;
class CanvasLayer;

class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // The designed caption. The desktop's window list names the main form by the application's
    // title instead, as the taskbar button of the design's library does.
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Words the desktop shows after this window's title (" — recording"), for a state the
    // taskbar should tell; the caption and the application's title stay as they are.
    void SetTitleNote(const std::string& note);
    // The title the desktop shows for this window.
    std::string WindowTitle() const;
    void ApplyWindowTitle();
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    // Outer frame position on the screen.
    int Left() const;
    int Top() const;
    void SetLeft(int left);
    void SetTop(int top);
    // Outer frame size; only the height is ever set by the program (folding windows).
    int Height() const;
    void SetHeight(int height);
    int Width() const;

    void SetBorderStyle(TFormBorderStyle style);
    // Border icons: a close box (system menu) and a minimise button.
    void SetBorderIcons(bool systemMenu, bool minimize);
    void SetColor(TColor color);
    void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    void SetPosition(TPosition position);
    void SetIcon(const std::string& bmpName);  // a missing picture leaves the default icon

    // Pixels of the key colour are see-through: the window takes the shape of what is not key.
    void SetTransparentColor(bool on, TColor key = clBlack);
    // Recomputes the window's shape after the pictures beneath changed (a hidden window's when
    // it is next shown).
    void UpdateShape();
    void SetAlphaBlend(bool on);
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlendValue(int value);  // 0..255, stored as a byte
    int AlphaBlendValue() const { return alphaValue_; }
    void SetFormStyle(TFormStyle style);
    TFormStyle FormStyle() const { return formStyle_; }

    void Show();
    // Shows the form modally and returns when it is closed.
    int ShowModal();
    bool Modal() const { return modal_; }
    void Close();
    void Hide();
    bool Visible() const;
    void BringToFront();

    // What program code draws here shows above pictures and below buttons and labels, stays
    // until drawn over, and takes no mouse input.
    TCanvas* Canvas();
    // The window as it is shown now: skin, drawing and controls (tests read pixels from it).
    QWidget* Handle() const;
    QWidget* Client() const;
    CanvasLayer* Layer() const { return layer_; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    // Called by the application once the program's constructor has built the form.
    void AfterConstruction();

    // Used by the window: runs OnClose and tells whether the window may close.
    bool RunCloseHandler();
    void RunShowHandler();

private:
    void ApplyFlags();
    void ApplyShape();
    FormWindow* window_;
    CanvasLayer* layer_;
    std::string caption_;
    std::string titleNote_;
    std::unique_ptr<TCanvas> canvas_;
    TFont font_;
    TFormBorderStyle borderStyle_ = bsSingle;
    bool systemMenu_ = true;
    bool minimize_ = true;
    TFormStyle formStyle_ = fsNormal;
    TPosition position_ = poDesigned;
    bool placed_ = false;
    bool alphaBlend_ = false;
    int alphaValue_ = 255;
    bool keyOn_ = false;
    bool shapeDue_ = false;
    TColor key_ = clBlack;
    bool modal_ = false;
    friend class FormWindow;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    std::string Title;
    // Makes the Qt application when there is none (tests bring their own).
    void Initialize();
    // Makes a form of type T with this application as owner, stores it in ref (so handlers that
    // run during creation already see it), then runs its creation handler.
    template <typename T>
    void CreateForm(T*& ref)
    {
        ref = new T(this);
        Register(ref);
        ref->AfterConstruction();
    }
    TForm* MainForm() const { return mainForm_; }
    // Shows the main form and runs the message loop until the main form closes or Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();

    // The standard error box: the message, the title as caption, an error icon. While one box is
    // open, the same message raised again is not stacked on it.
    void ShowException(const std::exception& e);

    // The same box, its words selectable so that a part (a folder's path) can be copied. Tests'
    // recorder gets it as it gets the error box.
    void ShowSelectableMessage(const std::string& message);

    using ErrorBox = std::function<void(const std::string& message, const std::string& caption)>;
    // Tests put a recorder here instead of the modal box.
    void SetErrorBox(ErrorBox box) { errorBox_ = std::move(box); }

private:
    void Register(TForm* form);
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::unique_ptr<QApplication> ownApp_;
    ErrorBox errorBox_;
    std::vector<std::string> showing_;
};

extern TApplication* Application;

// The monitors' rectangles on the desktop, the primary monitor first. UI thread only.
std::vector<TRect> MonitorRects();

// Asks the desktop to open an address (a web page, "mailto:..."); the result is not examined.
void ShellOpen(const std::string& address);
