#pragma once
// A form's right-button menu and keyboard shortcuts. UI thread only.
#include <string>
#include <vector>

#include "platform/vcl/controls.h"

class QAction;
class QMenu;
class PopupFilter;
class TPopupMenu;

// One entry of a popup menu. Its shortcut ("Ctrl+R") works while the menu's form is the active
// window, and only while the item is enabled.
class TMenuItem : public TComponent {
public:
    TMenuItem(TPopupMenu* menu, const std::string& caption, const std::string& shortCut);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    std::string ShortCut() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetChecked(bool checked);  // makes the item checkable
    bool Checked() const;
    // Runs OnClick as a choice of the user would (only while enabled); tests use it too.
    void Click();
    TNotifyEvent OnClick;
    QAction* Handle() const { return action_; }

private:
    QAction* action_;
};

// Shows its items where the right button is pressed anywhere on the form.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TForm* form);
    ~TPopupMenu() override;
    TMenuItem* Add(const std::string& caption, const std::string& shortCut = "");
    void AddSeparator();
    const std::vector<TMenuItem*>& Items() const { return items_; }
    // Runs OnPopup (to bring the items' states up to date), then shows the menu at a screen point
    // and returns once it is closed.
    void Popup(int x, int y);
    TForm* Form() const { return form_; }
    // The menu while it is shown (tests close it), nullptr otherwise.
    QMenu* Showing() const { return showing_; }
    TNotifyEvent OnPopup;

private:
    TForm* form_;
    std::vector<TMenuItem*> items_;
    std::vector<bool> separatorAfter_;
    PopupFilter* filter_;
    QMenu* showing_ = nullptr;
};

// A keyboard shortcut of a form without a menu item ("Ctrl+S" in the graph window).
class TShortCut : public TComponent {
public:
    TShortCut(TForm* form, const std::string& keys);
    TNotifyEvent OnExecute;

private:
    QAction* action_;
};
