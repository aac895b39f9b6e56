// The window's live feed: the dialog's choices kept across a restart, the password only in the
// keyring (and nowhere when no keyring answers), and the mark beside REC following a real
// mosquitto that goes away and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "app/wmain.h"
#include "dialogs/live_feed_dialog.h"
#include "platform/vcl/keyring.h"
#include "tests/support/broker.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/run_until.h"
#include "tests/support/separator_scope.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A keyring in memory, or one that never answers.
class KeyringScope {
public:
    // Both functions capture this, so the scope has to outlive whatever asks the keyring. The
    // tests declare it before their Program, which C++ then destroys first.
    explicit KeyringScope(bool answers)
    {
        SetKeyringStandIn({[this, answers](const std::string& service, const std::string& key) {
                               KeyringAnswer a;
                               if (!answers) return KeyringAnswer{false, false, "", "no keyring service"};
                               a.ok = true;
                               // Service and key joined by a slash make one map key. When nothing
                               // is stored under it the answer stays ok with found false, which
                               // differs from a keyring that does not answer.
                               const auto it = secrets.find(service + "/" + key);
                               if (it != secrets.end()) {
                                   a.found = true;
                                   a.secret = it->second;
                               }
                               return a;
                           },
                           [this, answers](const std::string& service, const std::string& key, const std::string& secret) {
                               if (!answers) return KeyringAnswer{false, false, "", "no keyring service"};
                               secrets[service + "/" + key] = secret;
                               return KeyringAnswer{true, false, "", ""};
                           }});
    }
    // An empty pair takes the place of the two functions, so no later call reaches into the
    // destroyed map.
    ~KeyringScope() { SetKeyringStandIn({}); }
    std::map<std::string, std::string> secrets;
};

// Writes the choices into the dialog's controls as if typed and saves nothing; SaveClick does
// that. The password is no part of the choices, so a test sets PasswordEdit itself. The interval
// goes in as given, even when the user's notation differs.
void Fill(LiveFeedDialog* d, const LiveFeedChoices& c)
{
    d->OnBox->SetChecked(c.on);
    d->BrokerEdit->SetText(c.broker);
    d->MeterIdEdit->SetText(c.meterId);
    d->PrefixEdit->SetText(c.prefix);
    d->IntervalEdit->SetText(c.interval);
    d->UserEdit->SetText(c.user);
    d->CaEdit->SetText(c.caFile);
    d->CertEdit->SetText(c.certFile);
    d->KeyEdit->SetText(c.keyFile);
    d->DiscoveryBox->SetChecked(c.discovery);
}

TEST(LiveFeed, TheDialogsChoicesSurviveARestartAndThePasswordGoesOnlyToTheKeyring)
{
    // One folder and one keyring serve both Program objects below, so the second one starts from
    // what the first one left there.
    RunFolder folder;
    KeyringScope keyring(true);
    const LiveFeedChoices chosen{true, "mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()), "bench_2", "lab/meters",
                                 "0.5", "kestrov", "ca.pem", "client.pem", "client.key", true};
    {
        Program program;
        LiveFeedDialog* dialog = Form1->ShowLiveFeedDialog();
        ASSERT_TRUE(dialog->Visible());
        EXPECT_EQ(dialog->Note(), "");

        // What cannot make a feed is named and not kept.
        struct Bad {
            const char* field;
            std::string LiveFeedChoices::*member;
            const char* value;
        };
        // The less plain rows: "#" is an MQTT wildcard and may not stand in a topic that is
        // published to; "\x7f" is the DEL control character; "\xef\xbf\xbf" is UTF-8 for U+FFFF, a
        // noncharacter; and the empty key file leaves client.pem without its private key, which is
        // reported under "TLS".
        for (const Bad& bad : {Bad{"Broker", &LiveFeedChoices::broker, "http://host"},
                               Bad{"Meter id", &LiveFeedChoices::meterId, "bench 2"},
                               Bad{"Topic prefix", &LiveFeedChoices::prefix, "lab/#"},
                               Bad{"Interval", &LiveFeedChoices::interval, "-1"},
                               Bad{"Interval", &LiveFeedChoices::interval, "1,5,0"},
                               Bad{"Topic prefix", &LiveFeedChoices::prefix, "lab\x7fmeters"},
                               Bad{"Topic prefix", &LiveFeedChoices::prefix, "lab/\xef\xbf\xbf"},
                               Bad{"TLS", &LiveFeedChoices::keyFile, ""}}) {
            LiveFeedChoices c = chosen;
            c.*bad.member = bad.value;
            Fill(dialog, c);
            dialog->SaveClick();
            // rfind with position 0 can match only at the start, so a result of 0 means the note
            // begins with the field's name.
            EXPECT_EQ(dialog->Note().rfind(bad.field, 0), 0u) << bad.value << ": " << dialog->Note();
            EXPECT_TRUE(dialog->Visible());
        }
        // Each field alone within a text box's length, together too long for an MQTT topic.
        {
            LiveFeedChoices c = chosen;
            // Topics look like prefix/meter id/status. With these lengths that is 32767 + 1 +
            // 32767 + 1 + 6 = 65542 bytes, past the 65535 that MQTT's two-byte string length can
            // hold.
            c.prefix = std::string(32767, 'p');
            c.meterId = std::string(32767, 'm');
            Fill(dialog, c);
            dialog->SaveClick();
            EXPECT_EQ(dialog->Note().rfind("Topics: ", 0), 0u) << dialog->Note().substr(0, 200);
            EXPECT_TRUE(Contains(dialog->Note(), "at most 65535")) << dialog->Note().substr(0, 200);
            EXPECT_TRUE(dialog->Visible());
        }
        // Has to come before the good save, which writes the section.
        EXPECT_FALSE(Contains(folder.ReadFile("Kestrov.ini"), "LiveFeed"));

        Fill(dialog, chosen);
        dialog->PasswordEdit->SetText("pa55-in-the-keyring");
        dialog->SaveClick();
        EXPECT_EQ(dialog->Note(), "");
        EXPECT_FALSE(dialog->Visible());
        EXPECT_TRUE(Form1->LiveFeedRunning());
        EXPECT_EQ(keyring.secrets.size(), 1u);
        EXPECT_EQ(keyring.secrets.begin()->second, "pa55-in-the-keyring");
    }
    // Read after the first Program is gone, so that anything it writes while closing is searched
    // for the password too.
    const std::string ini = folder.ReadFile("Kestrov.ini");
    EXPECT_TRUE(Contains(ini, "[LiveFeed]")) << ini;
    EXPECT_FALSE(Contains(ini, "pa55")) << ini;

    Program again;
    // The feed kept on starts by itself.
    EXPECT_TRUE(RunUntil([] { return Form1->LiveFeedRunning() && Form1->FeedMark->Visible(); }));
    LiveFeedDialog* dialog = Form1->ShowLiveFeedDialog();
    EXPECT_EQ(dialog->Choices(), chosen);
    EXPECT_EQ(dialog->TypedPassword(), "") << "the kept password is never shown";
    // Saving again without typing keeps the password.
    dialog->SaveClick();
    EXPECT_EQ(keyring.secrets.begin()->second, "pa55-in-the-keyring");
}

// A desktop whose numbers have a decimal comma: the dialog shows the interval with a comma and
// takes either mark, and Kestrov.ini keeps a point, as it always has.
TEST(LiveFeed, TheIntervalIsShownAndTakenInTheUsersNotationAndKeptWithAPoint)
{
    RunFolder folder;
    KeyringScope keyring(true);
    // Set before Program exists, so that the window and the dialog are built under the comma, as
    // on such a desktop.
    const SeparatorScope comma(',');
    Program program;
    LiveFeedDialog* dialog = Form1->ShowLiveFeedDialog();
    for (const char* typed : {"0,5", "0.5"}) {
        Fill(dialog, {true, "mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()), "w1", "kestrov", typed, "", "", "",
                      "", false});
        dialog->SaveClick();
        EXPECT_EQ(dialog->Note(), "") << typed;
        EXPECT_TRUE(Contains(folder.ReadFile("Kestrov.ini"), "Interval=0.5\n")) << typed << "\n" << folder.ReadFile("Kestrov.ini");
        // A save that succeeds hides the dialog. Showing it again fills the box from the kept
        // value, so a typed "0.5" comes back as "0,5", while Choices() turns it into "0.5" again.
        dialog = Form1->ShowLiveFeedDialog();
        EXPECT_EQ(dialog->IntervalEdit->Text(), "0,5") << typed;
        EXPECT_EQ(dialog->Choices().interval, "0.5") << typed;
    }
}

// The C library's own locale (the window program's is the desktop's) must not change what a kept
// interval means: "0.5" read as 0 would publish every reading.
TEST(LiveFeed, AKeptIntervalMeansTheSameInEveryLocale)
{
    struct Case {
        const char* kept;
        std::optional<std::chrono::milliseconds> interval;
    };
    // 0.0004 s is 0.4 ms, less than one millisecond, and is refused instead of becoming 0, which
    // would mean every reading. 86400 s, one day, is still taken; 86401 is not. "0,5" is refused
    // because the kept form has a point, and "1e999" overflows a double.
    const Case cases[] = {{"0.5", 500ms},           {"0", 0ms},       {"1", 1000ms},       {"86400", 86400000ms},
                          {"0.0004", std::nullopt}, {"0.01", 10ms},          {"-1", std::nullopt}, {"86401", std::nullopt}, {"0,5", std::nullopt},
                          {"1e999", std::nullopt}, {"", std::nullopt}};
    // Copied into a string because the text setlocale points to may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool commaLocale = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            commaLocale = true;
            break;
        }
    }
    // EXPECT carries on after a failure, so the locale is put back in any case; an ASSERT would
    // return and leave the comma to later tests.
    for (const Case& c : cases) EXPECT_EQ(LiveFeedInterval(c.kept), c.interval) << c.kept;
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!commaLocale) std::printf("note: no locale with a decimal comma is installed; checked in the C locale only\n");
}

// Choices the dialog refuses, edited into Kestrov.ini by hand: the feed does not start, and its
// mark says why in amber instead of staying away.
TEST(LiveFeed, AKeptTopicMQTTRefusesShowsOnTheMarkWithItsReason)
{
    RunFolder folder;
    KeyringScope keyring(true);
    // Written before Program starts, because start-up is when the kept feed is read. The DEL in
    // the prefix comes back in the hint as U+007F.
    folder.WriteFile("Kestrov.ini", "[LiveFeed]\nOn=true\nBroker=mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()) +
                                        "\nPrefix=lab\x7fmeters\n");
    Program program;
    ASSERT_TRUE(RunUntil([] { return Form1->FeedMark->Visible(); })) << "the mark tells, not stays away";
    EXPECT_FALSE(Form1->LiveFeedRunning());
    const std::string hint = Form1->FeedMark->Hint();
    EXPECT_EQ(hint.rfind("Live feed not started: Topic prefix: ", 0), 0u) << hint;
    EXPECT_TRUE(Contains(hint, "U+007F")) << hint;
    EXPECT_TRUE(Contains(hint, "Live feed dialog")) << hint;
    EXPECT_EQ(Form1->FeedMark->Font().Color, RGB(255, 160, 0));
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

// A feed that cannot start (a TLS file that is a FIFO, which would block it for good) is not
// "retrying": its mark says it stopped, and why, in amber.
TEST(LiveFeed, AFeedThatCannotStartSaysSoOnTheMark)
{
    RunFolder folder;
    KeyringScope keyring(true);
    ASSERT_EQ(::mkfifo("ca.pem", 0600), 0);
    Program program;
    const std::string ca = folder.Path() + "/ca.pem";
    // An empty answer means the choices were accepted. The fault shows up afterwards on the mark,
    // hence the wait on the hint below.
    EXPECT_EQ(Form1->SaveLiveFeed({true, "mqtts://127.0.0.1:" + std::to_string(FreeLocalPort()), "w1", "kestrov", "1", "",
                                   ca, "", "", false},
                                  ""),
              "");
    const auto hint = [] { return Form1->FeedMark->Hint(); };
    ASSERT_TRUE(RunUntil([&] { return Contains(hint(), "Live feed stopped: "); })) << hint();
    EXPECT_TRUE(Contains(hint(), ca)) << hint();
    EXPECT_TRUE(Form1->FeedMark->Visible());
    EXPECT_EQ(Form1->FeedMark->Font().Color, RGB(255, 160, 0));
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

TEST(LiveFeed, WithoutAKeyringTheDialogSaysSoAndNoPasswordIsKept)
{
    RunFolder folder;
    KeyringScope keyring(false);
    Program program;
    LiveFeedDialog* dialog = Form1->ShowLiveFeedDialog();
    // The keyring is asked by the time the dialog opens, so the warning is there before anything
    // is typed.
    EXPECT_TRUE(Contains(dialog->Note(), "No keyring answered (no keyring service)")) << dialog->Note();
    Fill(dialog, {true, "mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()), "", "kestrov", "1", "kestrov", "", "", "", false});
    dialog->PasswordEdit->SetText("never-in-a-file");
    dialog->SaveClick();
    // The save goes through without the password: the choices reach Kestrov.ini and the feed runs.
    // The note is not empty, though, so the dialog stays open, with the typed password cleared.
    EXPECT_TRUE(Contains(dialog->Note(), "logs in without one")) << dialog->Note();
    EXPECT_TRUE(dialog->Visible()) << "the note stays to be read";
    EXPECT_EQ(dialog->TypedPassword(), "");
    EXPECT_TRUE(Form1->LiveFeedRunning());
    const std::string ini = folder.ReadFile("Kestrov.ini");
    EXPECT_TRUE(Contains(ini, "User=kestrov")) << ini;
    EXPECT_FALSE(Contains(ini, "never-in-a-file")) << ini;
}

TEST(LiveFeed, TheMarkShowsRetryingWhileTheBrokerIsAway)
{
    RunFolder folder;
    KeyringScope keyring(true);
    Broker broker(BrokerConfig(folder.Path()));
    // Subscribed before the feed is switched on, so that the "online" status cannot be missed. The
    // filter is the prefix and meter id used below, with "#" for the topics under them.
    MqttListener listener(broker.Port(), "kestrov/w1/#");
    Program program;
    EXPECT_FALSE(Form1->FeedMark->Visible()) << "no feed, no mark";
    EXPECT_EQ(Form1->SaveLiveFeed({true, broker.Url(), "w1", "kestrov", "1", "", "", "", "", false}, ""), "");

    const auto hint = [] { return Form1->FeedMark->Hint(); };
    ASSERT_TRUE(RunUntil([&] { return Form1->FeedMark->Visible() && Contains(hint(), "Live feed: publishing to 127.0.0.1:"); }))
        << hint();
    EXPECT_TRUE(listener.WaitForPayload("kestrov/w1/status", "online"));
    // Remembered instead of compared with a fixed colour: retrying must differ from it and
    // recovery must bring it back.
    const TColor publishing = Form1->FeedMark->Font().Color;

    broker.Kill();
    ASSERT_TRUE(RunUntil([&] { return Contains(hint(), "Live feed, retrying: "); }, 15s)) << hint();
    EXPECT_TRUE(Contains(hint(), "127.0.0.1:" + std::to_string(broker.Port()))) << "the broker's words: " << hint();
    EXPECT_NE(Form1->FeedMark->Font().Color, publishing);
    EXPECT_TRUE(Form1->FeedMark->Visible());

    // The feed keeps the URL it was saved with, so recovery depends on the broker coming back on
    // the same port. Nothing here prompts the feed, and the long limit below leaves room for its
    // own next attempt.
    broker.Start();
    EXPECT_TRUE(RunUntil([&] { return Contains(hint(), "Live feed: publishing"); }, 40s)) << hint();
    EXPECT_EQ(Form1->FeedMark->Font().Color, publishing);
    EXPECT_TRUE(program.errors.empty()) << "the feed's faults are no error boxes";
}

}  // namespace
