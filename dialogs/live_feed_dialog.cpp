/*
 * Builds the form that edits the MQTT feed choices, and turns its text into checked values.
 * ShowChoices fills the fields, Choices reads them back, and SaveClick sends the result through
 * LiveFeedChoicesProblem before OnSave gets it. The interval stays text all the way: shown with
 * the locale's decimal mark, kept with a point, and parsed by LiveFeedInterval only to check it.
 * The password travels apart from the other choices and is wiped from its field once handed on.
 */
#include "dialogs/live_feed_dialog.h"

#include <charconv>
#include <cmath>

#include "app/layout.h"
#include "feed/feed_settings.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int LabelLeft = 12;
constexpr int FieldLeft = 128;
constexpr int FieldWidth = 240;
constexpr int RowHeight = 26;

// Row 0 belongs to the check box, so fields start at row 1. Row 3, for example, puts the edit at
// 10 + 3 * 26 = 88 and its label at 92, four pixels lower so that the two texts line up.
TEdit* MakeField(TForm* form, int row, const std::string& caption, const std::string& placeholder)
{
    auto* label = new TLabel(form);
    label->SetBounds(LabelLeft, 14 + row * RowHeight, FieldLeft - LabelLeft - 4, 16);
    label->SetCaption(caption);
    auto* edit = new TEdit(form);
    edit->SetBounds(FieldLeft, 10 + row * RowHeight, FieldWidth, 22);
    edit->SetPlaceholder(placeholder);
    return edit;
}

}  // namespace

std::optional<std::chrono::milliseconds> LiveFeedInterval(const std::string& kept)
{
    // from_chars reads a point whatever the C library's locale is (strtod would stop at it in a
    // German one and give 0: every reading published).
    double seconds = -1;
    const char* end = kept.data() + kept.size();
    const auto [stop, failure] = std::from_chars(kept.data(), end, seconds);
    // Empty text fails in from_chars, and trailing text such as "5s" leaves stop before end.
    // from_chars also accepts "inf" and "nan", hence the isfinite test, which must come before the
    // cast below.
    if (failure != std::errc() || stop != end || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) return std::nullopt;
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.0096 s gives 10.1 and so 10
    // ms, while 0.0004 s gives 0.9 and so 0 ms, which the next test refuses because seconds is
    // above zero.
    const auto interval = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    // As kestrov-log's --mqtt-interval: 0 is every reading, and anything else at least 10 ms (a
    // shorter one rounded to 0 would publish every reading without saying so).
    if (seconds > 0 && interval < MinFeedInterval) return std::nullopt;
    return interval;
}

std::string IntervalShown(const std::string& kept)
{
    std::string shown = kept;
    for (char& c : shown)
        if (c == '.') c = FormatSettings().DecimalSeparator;
    return shown;
}

std::string IntervalKept(const std::string& typed)
{
    std::string kept = typed;
    // Both marks become points, so "1,000.5" turns into "1.000.5". LiveFeedInterval refuses that,
    // since the number ends at the second point, and a thousands separator is not silently read as
    // a decimal mark.
    for (char& c : kept)
        if (c == ',' || c == FormatSettings().DecimalSeparator) c = '.';
    return kept;
}

std::string LiveFeedChoicesProblem(const LiveFeedChoices& c, const std::string& defaultMeterId)
{
    // A feed that is switched off is not checked, so half-filled fields can still be saved.
    if (!c.on) return {};
    std::string error;
    if (!ParseBrokerUrl(c.broker, error)) return "Broker: " + error;
    // The id is good when cleaning leaves it unchanged; otherwise the cleaned form doubles as the
    // suggestion in the message.
    if (!c.meterId.empty() && CleanMeterId(c.meterId) != c.meterId) {
        return "Meter id: only letters A-Z and a-z, digits, '_' and '-' can be in it (try \"" + CleanMeterId(c.meterId) + "\")";
    }
    if (const std::string problem = TopicPrefixProblem(c.prefix); !problem.empty()) return "Topic prefix: " + problem;
    // Every topic built from them must be one MQTT carries (a broker drops the connection otherwise).
    const std::string id = c.meterId.empty() ? defaultMeterId : c.meterId;
    // The topics are tried with the id that would be used: the typed one, else the default, else
    // "meter". An empty discovery prefix is passed when discovery is off.
    if (const std::string problem = FeedTopicsProblem(c.prefix, id.empty() ? std::string("meter") : id,
                                                      c.discovery ? FeedSettings().discoveryPrefix : std::string());
        !problem.empty()) {
        return "Topics: " + problem;
    }
    if (!LiveFeedInterval(c.interval)) {
        return "Interval: give the seconds between messages as 0 (every reading) or a number from 0.01 to 86400";
    }
    // Comparing the two "is filled" flags with != is true when exactly one file is given; both or
    // neither pass.
    if (!c.certFile.empty() != !c.keyFile.empty()) return "TLS: a client certificate needs its key file, and a key its certificate";
    return {};
}

LiveFeedDialog::LiveFeedDialog(TComponent* owner) : TForm(owner)
{
    SetCaption("Live feed");
    SetBorderStyle(bsDialog);
    SetBorderIcons(true, false);
    SetClientSize(FieldLeft + FieldWidth + 12, 11 * RowHeight + 112);
    SetIcon("BMP\\Icon.bmp");

    OnBox = new TCheckBox(this);
    OnBox->SetBounds(LabelLeft, 10, 320, 22);
    OnBox->SetCaption("Publish the readings to an MQTT broker");
    BrokerEdit = MakeField(this, 1, "Broker", "mqtt://host:1883 or mqtts://host:8883");
    MeterIdEdit = MakeField(this, 2, "Meter id", "");
    PrefixEdit = MakeField(this, 3, "Topic prefix", "kestrov");
    IntervalEdit = MakeField(this, 4, "Interval (s)", "1 (0: every reading)");
    UserEdit = MakeField(this, 5, "User", "none");
    PasswordEdit = MakeField(this, 6, "Password", "");
    PasswordEdit->SetSecret(true);
    CaEdit = MakeField(this, 7, "TLS CA file", "the system's authorities");
    CertEdit = MakeField(this, 8, "TLS certificate", "none");
    KeyEdit = MakeField(this, 9, "TLS key file", "none");
    DiscoveryBox = new TCheckBox(this);
    DiscoveryBox->SetBounds(LabelLeft, 10 + 10 * RowHeight, 340, 22);
    DiscoveryBox->SetCaption("Announce the meter to Home Assistant (discovery)");

    NoteText = new TLabel(this);
    // With a fixed size and word wrap a long note breaks over several lines inside its 64-pixel
    // box, which ends at 362, just above the buttons at 368.
    NoteText->AutoSize = false;
    NoteText->SetWordWrap(true);
    NoteText->SetBounds(LabelLeft, 12 + 11 * RowHeight, FieldLeft + FieldWidth - LabelLeft, 64);
    TFont noteFont = Font();
    noteFont.Color = RGB(160, 0, 0);
    NoteText->SetFont(noteFont);

    const int buttonTop = 11 * RowHeight + 82;
    SaveBtn = MakeButton(this, FieldLeft + FieldWidth - 150, buttonTop, 70, 22);
    SaveBtn->SetCaption("Save");
    SaveBtn->OnClick = [this](TObject*) { SaveClick(); };
    CloseBtn = MakeButton(this, FieldLeft + FieldWidth - 70, buttonTop, 70, 22);
    CloseBtn->SetCaption("Close");
    CloseBtn->OnClick = [this](TObject*) { Close(); };
}

void LiveFeedDialog::ShowChoices(const LiveFeedChoices& c, const std::string& defaultMeterId, bool passwordKept,
                                 const std::string& note)
{
    OnBox->SetChecked(c.on);
    BrokerEdit->SetText(c.broker);
    MeterIdEdit->SetText(c.meterId);
    MeterIdEdit->SetPlaceholder(defaultMeterId);
    // Kept for SaveClick, which needs the same default to check the topics when the id field is
    // empty.
    defaultMeterId_ = defaultMeterId;
    PrefixEdit->SetText(c.prefix);
    IntervalEdit->SetText(IntervalShown(c.interval));
    UserEdit->SetText(c.user);
    // The field starts empty on every showing; only the placeholder tells whether a password is
    // kept. Empty text therefore means "no change" when saving, not "no password".
    PasswordEdit->SetText("");
    PasswordEdit->SetPlaceholder(passwordKept ? "kept in the keyring (type to change)" : "");
    CaEdit->SetText(c.caFile);
    CertEdit->SetText(c.certFile);
    KeyEdit->SetText(c.keyFile);
    DiscoveryBox->SetChecked(c.discovery);
    SetNote(note);
}

LiveFeedChoices LiveFeedDialog::Choices() const
{
    LiveFeedChoices c;
    c.on = OnBox->Checked();
    c.broker = BrokerEdit->Text();
    c.meterId = MeterIdEdit->Text();
    // An emptied prefix or interval falls back to the defaults of LiveFeedChoices, so neither is
    // ever empty in the result. An empty meter id stays empty, because that stands for the default
    // id.
    c.prefix = PrefixEdit->Text().empty() ? std::string("kestrov") : PrefixEdit->Text();
    c.interval = IntervalEdit->Text().empty() ? std::string("1") : IntervalKept(IntervalEdit->Text());
    c.user = UserEdit->Text();
    c.caFile = CaEdit->Text();
    c.certFile = CertEdit->Text();
    c.keyFile = KeyEdit->Text();
    c.discovery = DiscoveryBox->Checked();
    return c;
}

std::string LiveFeedDialog::TypedPassword() const { return PasswordEdit->Text(); }

void LiveFeedDialog::SetNote(const std::string& note) { NoteText->SetCaption(note); }
std::string LiveFeedDialog::Note() const { return NoteText->Caption(); }

// A problem ends the save early with the typed password still in its field, so it need not be
// typed again after a correction. Once OnSave has run the field is cleared even if a note comes
// back, and a second Save then passes an empty password, which keeps the stored one. Without an
// OnSave handler the note is empty and the dialog simply closes.
void LiveFeedDialog::SaveClick()
{
    const LiveFeedChoices choices = Choices();
    if (const std::string problem = LiveFeedChoicesProblem(choices, defaultMeterId_); !problem.empty()) {
        SetNote(problem + ".");
        return;
    }
    const std::string note = OnSave ? OnSave(choices, TypedPassword()) : std::string();
    PasswordEdit->SetText("");
    SetNote(note);
    if (note.empty()) Close();
}
