// Our own feature on the main window: the live feed. "Live feed..." in the right-button menu
// opens its dialog; the choices are kept in Kestrov.ini ([LiveFeed]) and the password in the
// desktop's keyring, never in a file of ours. The feed is one more subscriber of the program's
// pipeline and does its network work on a thread of its own; a small mark beside REC shows
// whether it publishes or retries, with the broker's words on hover.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/layout.h"
#include "app/own_settings.h"
#include "app/pipeline.h"
#include "app/wmain.h"
#include "dialogs/live_feed_dialog.h"
#include "dialogs/unit2.h"
#include "display/refresh.h"
#include "feed/feed_settings.h"
#include "feed/mqtt_feed.h"
#include "platform/posix/host_name.h"
#include "platform/vcl/keyring.h"
#include "platform/vcl/menus.h"
#include "serial/port_table.h"
#include "serial/open_failure.h"

namespace {

using std::chrono::steady_clock;

constexpr const char* Section = "LiveFeed";
constexpr const char* KeyringService = "Kestrov";

std::unique_ptr<MqttFeed> ActiveFeed;
// Feeds being stopped: saying offline may wait for the broker, never on this thread.
std::vector<std::thread> Retiring;
LiveFeedDialog* FeedDialog = nullptr;
// The feed kept on starts at the first refresh tick, once the Config panel (the port) is made.
bool StartDue = false;
// Why the feed kept on did not start (Kestrov.ini edited by hand), for the mark to say.
std::string RefusedChoices;

LiveFeedChoices StoredChoices()
{
    TMemIniFile& ini = OwnSettings();
    LiveFeedChoices c;
    c.on = ini.ReadBool(Section, "On", false);
    c.broker = ini.ReadString(Section, "Broker", "");
    c.meterId = ini.ReadString(Section, "MeterId", "");
    c.prefix = ini.ReadString(Section, "Prefix", c.prefix);
    // Kept with a point; one edited in by hand with a comma is read alike.
    c.interval = IntervalKept(ini.ReadString(Section, "Interval", c.interval));
    c.user = ini.ReadString(Section, "User", "");
    c.caFile = ini.ReadString(Section, "CaFile", "");
    c.certFile = ini.ReadString(Section, "CertFile", "");
    c.keyFile = ini.ReadString(Section, "KeyFile", "");
    c.discovery = ini.ReadBool(Section, "Discovery", false);
    return c;
}

void StoreChoices(const LiveFeedChoices& c)
{
    TMemIniFile& ini = OwnSettings();
    ini.WriteBool(Section, "On", c.on);
    ini.WriteString(Section, "Broker", c.broker);
    ini.WriteString(Section, "MeterId", c.meterId);
    ini.WriteString(Section, "Prefix", c.prefix);
    ini.WriteString(Section, "Interval", c.interval);
    ini.WriteString(Section, "User", c.user);
    ini.WriteString(Section, "CaFile", c.caFile);
    ini.WriteString(Section, "CertFile", c.certFile);
    ini.WriteString(Section, "KeyFile", c.keyFile);
    ini.WriteBool(Section, "Discovery", c.discovery);
    SaveOwnSettings();
}

// One password per login: the user at the broker.
std::string KeyringKey(const LiveFeedChoices& c) { return "live-feed " + c.user + "@" + c.broker; }

std::string NoKeyringNote(const std::string& why)
{
    return "No keyring answered (" + why + "), so no password is kept and the feed logs in without one. "
           "Start the desktop's keyring (GNOME Keyring, KWallet) and save again.";
}

std::string ChosenPortName()
{
    const int port = Config ? Config->RadioGroup1->ItemIndex() : 0;
    return port >= 0 && port < std::ssize(PortNames) ? PortNames[static_cast<std::size_t>(port)] : "COM1";
}

int ChosenSpeed()
{
    const int speed = Config ? Config->ComboBox1->ItemIndex() : -1;
    return speed >= 0 && speed < std::ssize(BaudRates) ? BaudRates[static_cast<std::size_t>(speed)] : 19200;
}

std::string DefaultId() { return DefaultMeterId(posix::HostName(), ChosenPortName()); }

}  // namespace

void TForm1::MakeLiveFeedFeatures()
{
    ContextMenu->AddSeparator();
    LiveFeedItem = ContextMenu->Add("Live feed\u2026");
    LiveFeedItem->OnClick = [this](TObject*) { ShowLiveFeedDialog(); };

    // Under the REC mark, on the same free spot of the dark panel.
    FeedMark = MakePanelMark(this, 151, "MQTT", Font().Color);  // coloured by its state when shown
    StartDue = true;
    AddTickWork([this] { ShowLiveFeedState(); });
}

bool TForm1::LiveFeedRunning() const { return ActiveFeed != nullptr; }

LiveFeedDialog* TForm1::ShowLiveFeedDialog()
{
    if (!FeedDialog) {
        FeedDialog = new LiveFeedDialog(Application);
        FeedDialog->OnSave = [this](const LiveFeedChoices& choices, const std::string& password) {
            return SaveLiveFeed(choices, password);
        };
    }
    const LiveFeedChoices choices = StoredChoices();
    const KeyringAnswer kept = ReadKeyringSecret(KeyringService, KeyringKey(choices));
    FeedDialog->ShowChoices(choices, DefaultId(), kept.found, kept.ok ? std::string() : NoKeyringNote(kept.error));
    FeedDialog->Show();
    FeedDialog->BringToFront();
    return FeedDialog;
}

std::string TForm1::SaveLiveFeed(const LiveFeedChoices& choices, const std::string& password)
{
    StoreChoices(choices);
    std::string note;
    if (!password.empty()) {
        const KeyringAnswer stored = StoreKeyringSecret(KeyringService, KeyringKey(choices), password);
        if (!stored.ok) note = NoKeyringNote(stored.error);
    }
    StopLiveFeed();
    StartLiveFeed();
    return note;
}

void TForm1::StartLiveFeed()
{
    StartDue = false;
    RefusedChoices.clear();
    const LiveFeedChoices c = StoredChoices();
    if (c.on) RefusedChoices = LiveFeedChoicesProblem(c, DefaultId());
    std::string error;
    const auto broker = ParseBrokerUrl(c.broker, error);
    if (!c.on || !broker || !RefusedChoices.empty()) {
        ShowLiveFeedState();
        return;
    }
    FeedSettings s;
    s.broker = *broker;
    s.meterId = c.meterId.empty() ? DefaultId() : c.meterId;
    s.prefix = c.prefix;
    s.interval = *LiveFeedInterval(c.interval);  // checked above
    s.user = c.user;
    if (!c.user.empty()) {
        // Without a keyring the feed logs in without a password; the dialog says so.
        const KeyringAnswer kept = ReadKeyringSecret(KeyringService, KeyringKey(c));
        if (kept.found) s.password = kept.secret;
    }
    s.caFile = c.caFile;
    s.certFile = c.certFile;
    s.keyFile = c.keyFile;
    s.discovery = c.discovery;
    const std::string port = ChosenPortName();
    s.meta = {"kestrov", KESTROV_VERSION, port, FindPortTarget(port).device, ChosenSpeed(), posix::HostName()};
    s.start = steady_clock::now();
    s.loginHint = "Check the user and the password in the Live feed dialog (right-button menu)";
    s.tlsHint = "Check the TLS files in the Live feed dialog (right-button menu)";
    ActiveFeed = std::make_unique<MqttFeed>(std::move(s));
    ProgramPipeline().Subscribe(*ActiveFeed);
    ShowLiveFeedState();
}

void TForm1::StopLiveFeed()
{
    if (ActiveFeed) {
        ProgramPipeline().Unsubscribe(*ActiveFeed);
        Retiring.emplace_back([feed = std::move(ActiveFeed)] { feed->Stop(); });
    }
    ShowLiveFeedState();
}

void TForm1::EndLiveFeed()
{
    StopLiveFeed();
    for (auto& thread : Retiring) thread.join();
    Retiring.clear();
}

void TForm1::TellLiveFeed(const char* event, const std::string& message)
{
    if (ActiveFeed) ActiveFeed->PublishEvent(event, message);
}

void TForm1::ShowLiveFeedState()
{
    if (StartDue && Config) {
        StartDue = false;
        StartLiveFeed();
        return;
    }
    const auto showMark = [this](TColor color, const std::string& hint) {
        TFont font = FeedMark->Font();
        if (font.Color != color) {
            font.Color = color;
            FeedMark->SetFont(font);
        }
        if (FeedMark->Hint() != hint) FeedMark->SetHint(hint);
        FeedMark->SetVisible(true);
    };
    const TColor amber = RGB(255, 160, 0);
    if (!ActiveFeed) {
        if (RefusedChoices.empty()) {
            FeedMark->SetVisible(false);
        } else {
            showMark(amber, "Live feed not started: " + RefusedChoices + ". Mend it in the Live feed dialog (right-button menu).");
        }
        return;
    }
    // The faults are told by the mark's hint; the notices are not stacked up meanwhile.
    while (ActiveFeed->TakeNotice()) {
    }
    const FeedStatus status = ActiveFeed->Status();
    switch (status.state) {
    case FeedState::Publishing: showMark(RGB(0, 200, 0), "Live feed: " + status.words); break;
    case FeedState::Connecting: showMark(amber, "Live feed, connecting: " + status.words); break;
    case FeedState::Retrying: showMark(amber, "Live feed, retrying: " + status.words); break;
    // A setting the feed cannot work with (a topic MQTT refuses, a TLS file that is not a file).
    case FeedState::Stopped: showMark(amber, "Live feed stopped: " + status.words); break;
    }
}

void TForm1::DropLiveFeed()
{
    EndLiveFeed();
    StartDue = false;
    RefusedChoices.clear();
    FeedDialog = nullptr;
}
