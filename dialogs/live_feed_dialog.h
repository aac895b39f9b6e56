#pragma once
// The "Live feed" dialog of the right-button menu: where the readings go (an MQTT broker), under
// which name, how often, with which login and TLS files, and whether Home Assistant is told about
// the meter. It checks what is typed and hands it on; the main window keeps it (Kestrov.ini, the
// keyring) and runs the feed. UI thread only.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/stdctrls.h"

// What the dialog edits, as kept in Kestrov.ini's [LiveFeed] section (the password is not here).
struct LiveFeedChoices {
    bool on = false;
    std::string broker;    // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string meterId;   // empty: the default (host name and port)
    std::string prefix = "kestrov";
    std::string interval = "1";  // seconds, with a point whatever the locale; 0 publishes every reading
    std::string user;
    std::string caFile, certFile, keyFile;
    bool discovery = false;
    bool operator==(const LiveFeedChoices&) const = default;
};

// The interval as kept ("0.5"), or none when it is not a number of seconds from 0 to 86400.
std::optional<std::chrono::milliseconds> LiveFeedInterval(const std::string& kept);
// The interval as the user reads and types it: the locale's decimal mark shown, either mark taken
// ("0,5" and "0.5" alike), a point kept.
std::string IntervalShown(const std::string& kept);
std::string IntervalKept(const std::string& typed);

// Empty when the choices make a feed (or the feed is off), else one line saying what to fix.
// `defaultMeterId`: the id used when none is given.
std::string LiveFeedChoicesProblem(const LiveFeedChoices& choices, const std::string& defaultMeterId);

class LiveFeedDialog : public TForm {
public:
    explicit LiveFeedDialog(TComponent* owner);

    // Fills the fields. `passwordKept`: the keyring holds one (the field then stays empty and
    // keeps it); `note`: a line shown under the fields (the keyring's answer).
    void ShowChoices(const LiveFeedChoices& choices, const std::string& defaultMeterId, bool passwordKept,
                     const std::string& note);
    LiveFeedChoices Choices() const;
    // What was typed into the password field; empty: keep the kept one.
    std::string TypedPassword() const;
    void SetNote(const std::string& note);
    std::string Note() const;

    TCheckBox* OnBox;
    TEdit* BrokerEdit;
    TEdit* MeterIdEdit;
    TEdit* PrefixEdit;
    TEdit* IntervalEdit;
    TEdit* UserEdit;
    TEdit* PasswordEdit;
    TEdit* CaEdit;
    TEdit* CertEdit;
    TEdit* KeyEdit;
    TCheckBox* DiscoveryBox;
    TLabel* NoteText;
    TSpeedButton* SaveBtn;
    TSpeedButton* CloseBtn;

    // Save pressed with choices that make a feed: returns a note to show (the dialog then stays
    // open), or "" to close.
    std::function<std::string(const LiveFeedChoices& choices, const std::string& password)> OnSave;

    // Save as the button does.
    void SaveClick();

private:
    std::string defaultMeterId_;
};
