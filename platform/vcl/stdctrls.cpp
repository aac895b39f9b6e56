/*
 * Builds the dialog controls on Qt's own widgets: each constructor makes the widget, and the
 * methods reach it by casting widget_, so most state lives in Qt. Events go through Dispatch to
 * OnClick or OnChange. The radio group rebuilds its buttons whenever the items or columns change,
 * with button ids equal to item indexes. The combo box remembers the last typed text, so that
 * Typed can tell growing text, which it completes, from shortened text, which it leaves alone.
 */
#include "platform/vcl/stdctrls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

// ---- TRadioGroup -----------------------------------------------------------------------------

namespace {

// Finds the button group as a child of the frame, which works because the constructor makes the
// frame its parent.
QButtonGroup* ButtonsOf(QWidget* group) { return group->findChild<QButtonGroup*>(); }

}  // namespace

TRadioGroup::TRadioGroup(TComponent* owner) : TControl(owner, new QGroupBox(ClientOf(owner)))
{
    auto* buttons = new QButtonGroup(widget_);
    QObject::connect(buttons, &QButtonGroup::idClicked, [this](int) {
        Dispatch([this] {
            if (OnClick) OnClick(this);
        });
    });
    auto* grid = new QGridLayout(widget_);
    grid->setContentsMargins(8, 2, 4, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
}

void TRadioGroup::SetCaption(const std::string& caption)
{
    static_cast<QGroupBox*>(widget_)->setTitle(ToQString(caption));
}

void TRadioGroup::SetItems(const std::vector<std::string>& items)
{
    items_ = items;
    Arrange();
}

void TRadioGroup::SetColumns(int columns)
{
    columns_ = std::max(1, columns);
    Arrange();
}

// Fills the columns top to bottom, as many rows as the longest column needs.
void TRadioGroup::Arrange()
{
    // Read before the buttons go, since the group forgets its checked id with them.
    const int chosen = ItemIndex();
    QButtonGroup* buttons = ButtonsOf(widget_);
    for (QAbstractButton* b : buttons->buttons()) {
        buttons->removeButton(b);
        delete b;
    }
    auto* grid = static_cast<QGridLayout*>(widget_->layout());
    const int count = static_cast<int>(items_.size());
    // Rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, so the columns hold 3, 3 and 1.
    const int rows = (count + columns_ - 1) / columns_;
    for (int i = 0; i < count; ++i) {
        auto* radio = new QRadioButton(ToQString(items_[static_cast<std::size_t>(i)]), widget_);
        // The id is the item's index, which lets ItemIndex return checkedId directly, -1 included.
        buttons->addButton(radio, i);
        // With 3 rows, item 4 goes to row 1, column 1.
        grid->addWidget(radio, i % std::max(1, rows), i / std::max(1, rows));
    }
    // The choice is kept by index, not by text. If item 5 was chosen and 3 items remain, the clamp
    // chooses item 2.
    SetItemIndex(chosen);
}

int TRadioGroup::ItemIndex() const { return ButtonsOf(widget_)->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // An empty group clamps to -1..-1, so any index ends as "none chosen" and the button lookup
    // below is not reached.
    index = std::clamp(index, -1, Count() - 1);
    QButtonGroup* buttons = ButtonsOf(widget_);
    if (index < 0) {
        // An exclusive group never lets its last button go by itself.
        buttons->setExclusive(false);
        for (QAbstractButton* b : buttons->buttons()) b->setChecked(false);
        buttons->setExclusive(true);
        return;
    }
    buttons->button(index)->setChecked(true);
}

// ---- TComboBox -------------------------------------------------------------------------------

namespace {

QComboBox* ComboOf(QWidget* w) { return static_cast<QComboBox*>(w); }

}  // namespace

TComboBox::TComboBox(TComponent* owner) : TControl(owner, new QComboBox(ClientOf(owner)))
{
    QComboBox* box = ComboOf(widget_);
    box->setEditable(true);
    // The typed text never becomes an entry, and our own matching replaces Qt's completer.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    // textEdited reports only the user's edits, so the setText calls inside Typed do not call it
    // again.
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, [this](const QString& text) {
        Dispatch([&] { Typed(FromQString(text)); });
    });
    // Picking an entry from the list forgets the typed text, so the next typing counts as growing
    // and can complete.
    QObject::connect(box, &QComboBox::activated, [this](int) { typed_.clear(); });
}

void TComboBox::SetItems(const std::vector<std::string>& items)
{
    QComboBox* box = ComboOf(widget_);
    box->clear();
    for (const auto& item : items) box->addItem(ToQString(item));
    // Qt makes the first entry added to an empty box current; this takes that choice back.
    SetItemIndex(-1);
}

int TComboBox::Count() const { return ComboOf(widget_)->count(); }
int TComboBox::ItemIndex() const { return ComboOf(widget_)->currentIndex(); }

void TComboBox::SetItemIndex(int index)
{
    QComboBox* box = ComboOf(widget_);
    typed_.clear();
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    // Typed text that matches no entry can stand in the field while the index is already -1, so
    // the field is cleared explicitly.
    if (box->currentIndex() < 0) box->lineEdit()->clear();
}

// This is the text in the field, which may match no entry while ItemIndex still reports the
// earlier choice.
std::string TComboBox::Text() const { return FromQString(ComboOf(widget_)->currentText()); }

void TComboBox::Typed(const std::string& typed)
{
    QComboBox* box = ComboOf(widget_);
    QLineEdit* edit = box->lineEdit();
    const QString text = ToQString(typed);
    // Compares with what was typed, not with the completed text. After "ab" became "Abend",
    // backspace removes the selected "end" and leaves "Ab": 2 is not more than 2, so nothing is
    // completed.
    const bool growing = typed.size() > typed_.size();
    typed_ = typed;
    // An empty text has to leave here, as every entry begins with it and the search would choose
    // the first.
    if (text.isEmpty()) {
        box->setCurrentIndex(-1);
        edit->clear();
        return;
    }
    int found = -1;
    for (int i = 0; i < box->count() && found < 0; ++i) {
        if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) found = i;
    }
    // Read before the index changes, because setCurrentIndex rewrites the field and moves the
    // cursor.
    const int cursor = edit->cursorPosition();
    if (found >= 0) box->setCurrentIndex(found);
    if (found >= 0 && growing) {
        // Completes the entry and selects the part not typed, so the next key replaces it.
        const QString item = box->itemText(found);
        edit->setText(item);
        // For "ab" and the entry "Abend", the selection starts at 2 and covers 3 characters.
        edit->setSelection(static_cast<int>(text.size()), static_cast<int>(item.size() - text.size()));
    } else {
        // Deleting never completes again, or backspace could not shorten the text.
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
}

// ---- TCheckBox -------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* owner) : TControl(owner, new QCheckBox(ClientOf(owner)))
{
    QObject::connect(static_cast<QCheckBox*>(widget_), &QCheckBox::toggled, [this](bool) {
        Dispatch([this] {
            if (OnClick) OnClick(this);
        });
    });
}

void TCheckBox::SetCaption(const std::string& caption)
{
    static_cast<QCheckBox*>(widget_)->setText(ToQString(caption));
}
std::string TCheckBox::Caption() const { return FromQString(static_cast<QCheckBox*>(widget_)->text()); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(widget_)->isChecked(); }
void TCheckBox::SetChecked(bool checked) { static_cast<QCheckBox*>(widget_)->setChecked(checked); }

void TCheckBox::Click()
{
    // Qt's click toggles the box, and the toggled connection made in the constructor then runs
    // OnClick.
    if (Enabled()) static_cast<QCheckBox*>(widget_)->click();
}

// ---- TEdit -----------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TControl(owner, new QLineEdit(ClientOf(owner))) {}

std::string TEdit::Text() const { return FromQString(static_cast<QLineEdit*>(widget_)->text()); }
void TEdit::SetText(const std::string& text) { static_cast<QLineEdit*>(widget_)->setText(ToQString(text)); }

void TEdit::SetPlaceholder(const std::string& text)
{
    static_cast<QLineEdit*>(widget_)->setPlaceholderText(ToQString(text));
}

void TEdit::SetSecret(bool secret)
{
    // Only the display changes: Text() still returns the real characters.
    static_cast<QLineEdit*>(widget_)->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
}

// ---- TTrackBar -------------------------------------------------------------------------------

namespace {

QSlider* SliderOf(QWidget* w) { return static_cast<QSlider*>(w); }

}  // namespace

TTrackBar::TTrackBar(TComponent* owner) : TControl(owner, new QSlider(Qt::Horizontal, ClientOf(owner)))
{
    QSlider* slider = SliderOf(widget_);
    // The defaults are set before the signal is connected, so they cannot fire OnChange.
    slider->setRange(0, 10);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    QObject::connect(slider, &QSlider::valueChanged, [this](int) {
        Dispatch([this] {
            if (OnChange) OnChange(this);
        });
    });
}

// Qt moves the position into the new range: at position 8, SetRange(0, 5) leaves 5 and fires
// OnChange.
void TTrackBar::SetRange(int min, int max) { SliderOf(widget_)->setRange(min, max); }
int TTrackBar::Min() const { return SliderOf(widget_)->minimum(); }
int TTrackBar::Max() const { return SliderOf(widget_)->maximum(); }
int TTrackBar::Position() const { return SliderOf(widget_)->value(); }
void TTrackBar::SetPosition(int position) { SliderOf(widget_)->setValue(position); }
void TTrackBar::SetFrequency(int frequency) { SliderOf(widget_)->setTickInterval(frequency); }
void TTrackBar::SetLineSize(int size) { SliderOf(widget_)->setSingleStep(size); }
void TTrackBar::SetPageSize(int size) { SliderOf(widget_)->setPageStep(size); }
