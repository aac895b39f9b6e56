/*
 * Builds a form's context menu and keyboard shortcuts on QAction objects, which hold the captions,
 * keys and enabled and checked states. A right-click on the form's window goes through an event
 * filter to TPopupMenu::Popup, which lets OnPopup update the items, gathers their actions in a
 * temporary QMenu and waits until it closes. A chosen entry and a pressed shortcut both arrive as
 * the action's triggered signal, which runs the handler through Dispatch.
 */
#include "platform/vcl/menus.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/internal/qt_convert.h"

// Catches the context-menu request of the form's window: the controls on it leave that event to
// the window, so a right-click anywhere on the form lands here.
class PopupFilter : public QObject {
public:
    explicit PopupFilter(TPopupMenu* menu) : menu_(menu) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, event);
        const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
        menu_->Popup(at.x(), at.y());
        // True ends the event here, so the window does not answer the same request a second time.
        return true;
    }

private:
    TPopupMenu* menu_;
};

// The form's window is the action's Qt parent and deletes it; the item only keeps a pointer.
TMenuItem::TMenuItem(TPopupMenu* menu, const std::string& caption, const std::string& shortCut)
    : TComponent(menu), action_(new QAction(ToQString(caption), menu->Form()->Handle()))
{
    if (!shortCut.empty()) {
        action_->setShortcut(QKeySequence(ToQString(shortCut)));
        action_->setShortcutContext(Qt::WindowShortcut);
        action_->setShortcutVisibleInContextMenu(true);
        // On the window as well as in the menu, so the keys work while the menu is closed.
        menu->Form()->Handle()->addAction(action_);
    }
    QObject::connect(action_, &QAction::triggered, [this] { Dispatch([this] { if (OnClick) OnClick(this); }); });
}

void TMenuItem::SetCaption(const std::string& caption) { action_->setText(ToQString(caption)); }
std::string TMenuItem::Caption() const { return FromQString(action_->text()); }
std::string TMenuItem::ShortCut() const { return FromQString(action_->shortcut().toString()); }
void TMenuItem::SetEnabled(bool enabled) { action_->setEnabled(enabled); }
bool TMenuItem::Enabled() const { return action_->isEnabled(); }

void TMenuItem::SetChecked(bool checked)
{
    // Even SetChecked(false) leaves the item checkable, and from then on Qt flips the mark at each
    // choice before OnClick runs.
    action_->setCheckable(true);
    action_->setChecked(checked);
}

bool TMenuItem::Checked() const { return action_->isChecked(); }

void TMenuItem::Click()
{
    if (action_->isEnabled()) action_->trigger();
}

TPopupMenu::TPopupMenu(TForm* form) : TComponent(form), form_(form), filter_(new PopupFilter(this))
{
    form->Handle()->installEventFilter(filter_);
}

TPopupMenu::~TPopupMenu()
{
    // Qt takes a deleted filter off the window it watches, so no later right-click can reach this
    // menu.
    delete filter_;
}

TMenuItem* TPopupMenu::Add(const std::string& caption, const std::string& shortCut)
{
    items_.push_back(new TMenuItem(this, caption, shortCut));
    // Grows in step with items_, because Popup reads both by one index. Adding A and B and then a
    // separator gives {false, true}: the line follows B.
    separatorAfter_.push_back(false);
    return items_.back();
}

void TPopupMenu::AddSeparator()
{
    if (!separatorAfter_.empty()) separatorAfter_.back() = true;
}

void TPopupMenu::Popup(int x, int y)
{
    // exec runs its own event loop, so another request can arrive while the menu is open; it is
    // dropped.
    if (showing_) return;
    Dispatch([this] { if (OnPopup) OnPopup(this); });
    QMenu menu(form_->Handle());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        menu.addAction(items_[i]->Handle());
        if (separatorAfter_[i]) menu.addSeparator();
    }
    showing_ = &menu;
    menu.exec(QPoint(x, y));
    // The menu is a local object, so the pointer must be cleared before it goes out of scope.
    showing_ = nullptr;
}

TShortCut::TShortCut(TForm* form, const std::string& keys)
    : TComponent(form), action_(new QAction(form->Handle()))
{
    action_->setShortcut(QKeySequence(ToQString(keys)));
    action_->setShortcutContext(Qt::WindowShortcut);
    form->Handle()->addAction(action_);
    QObject::connect(action_, &QAction::triggered, [this] { Dispatch([this] { if (OnExecute) OnExecute(this); }); });
}
