#pragma once
// The standard controls of the dialogs: a radio group, a drop-down box with an editable text,
// check boxes, a one-line text field and a slider. Each fires its event both for the user's changes and for the
// program's, as the program's handlers expect. UI thread only.
#include <string>
#include <vector>

#include "platform/vcl/controls.h"

// A framed group of radio buttons laid out in columns; at most one is chosen.
class TRadioGroup : public TControl {
public:
    explicit TRadioGroup(TComponent* owner);
    void SetCaption(const std::string& caption);
    void SetItems(const std::vector<std::string>& items);
    void SetColumns(int columns);
    int Count() const { return static_cast<int>(items_.size()); }
    // -1: no button chosen.
    int ItemIndex() const;
    // Below -1 becomes -1, past the last item becomes the last item.
    void SetItemIndex(int index);

private:
    void Arrange();
    std::vector<std::string> items_;
    int columns_ = 1;
};

// A drop-down list with an editable text. Only the chosen entry counts: typing chooses the first
// entry that begins with the typed text (and completes it), a text that begins none changes
// nothing, and emptying the text leaves no entry chosen.
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);
    void SetItems(const std::vector<std::string>& items);
    int Count() const;
    // -1: no entry chosen.
    int ItemIndex() const;
    // An index outside the items leaves no entry chosen.
    void SetItemIndex(int index);
    std::string Text() const;
    // Text typed by the user, as each keystroke leaves it (tests drive it too).
    void Typed(const std::string& text);

private:
    std::string typed_;
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* owner);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    bool Checked() const;
    // Fires OnClick when the state changes.
    void SetChecked(bool checked);
    // A click as the user's: the box changes state and OnClick runs.
    void Click() override;
};

// A one-line text field; a secret one shows dots instead of what is typed.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    std::string Text() const;
    void SetText(const std::string& text);
    // Grey words shown while the field is empty (the value that counts then).
    void SetPlaceholder(const std::string& text);
    void SetSecret(bool secret);
};

// A horizontal slider with tick marks below.
class TTrackBar : public TControl {
public:
    explicit TTrackBar(TComponent* owner);
    void SetRange(int min, int max);
    int Min() const;
    int Max() const;
    int Position() const;
    // Limited to Min..Max; fires OnChange when the position changes.
    void SetPosition(int position);
    // One tick mark every `frequency` steps.
    void SetFrequency(int frequency);
    // How far an arrow key moves the slider; 0: arrow keys do not move it.
    void SetLineSize(int size);
    void SetPageSize(int size);

    TNotifyEvent OnChange;
};
