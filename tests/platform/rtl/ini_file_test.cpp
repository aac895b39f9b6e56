// Kestrov.ini's file: the notation it is read in (that of the INI files written before by the
// settings library it replaces), a bounded read that drops junk instead of carrying it forward,
// and values that come back as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fault_hook.h"
#include "platform/rtl/ini_file.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

// Sum of the sizes asked for, not of the bytes received, so it can only overstate what was read.
std::size_t bytesAsked = 0;
// Returning 0 lets the call through: this hook watches and fails nothing.
int CountReads(posix::Call call, int, unsigned long count)
{
    if (call == posix::Call::Read) bytesAsked += count;
    return 0;
}

}  // namespace

TEST(IniFile, ReadsTheNotationTheFileWasWrittenIn)
{
    RunFolder folder(false);
    // One line for each rule of the notation. The blanks after "Recordings" and around "+7" are
    // deliberate, as are the CR LF of the first line, the header without its bracket and the key
    // given twice.
    folder.WriteFile("Kestrov.ini",
                     "Loose=before any section\r\n"
                     "[Recording]\n"
                     "Folder = /home/me/My Recordings  \n"
                     "Quoted=\"  a, b; c  \"\n"
                     "Escaped=\"C:\\\\data\\\\x \\\"y\\\"\"\n"
                     "Commented=kept ; a comment\n"
                     "At=@@home\n"
                     "Hex=caf\\x00e9\n"
                     "Empty=\n"
                     "; Note=a comment line\n"
                     "# Hash=a comment line\n"
                     "[Statistics]\n"
                     "Left=40\n"
                     "Top= +7 \n"
                     "Bad=4x\n"
                     "[Connection\n"
                     "Lost=under a damaged header\n"
                     "[Connection]\n"
                     "Reconnect=FALSE\n"
                     "ConnectAtStart=1\n"
                     "Reconnect=false\n");
    const TMemIniFile ini("Kestrov.ini");
    // Worked examples: a key before any header lands in "General"; "kept ; a comment" loses the
    // comment and the blank before it; "@@home" reads as "@home"; four hex digits after \x make
    // one character. "Lost" belongs to neither neighbouring section, since a damaged header opens
    // none and also ends the one before. For the doubled "Reconnect" the second spelling, "false",
    // is expected.
    const struct {
        const char* section;
        const char* key;
        const char* value;  // nullptr: not there
    } cases[] = {
        {"General", "Loose", "before any section"},
        {"Recording", "Folder", "/home/me/My Recordings"},
        {"Recording", "Quoted", "  a, b; c  "},
        {"Recording", "Escaped", "C:\\data\\x \"y\""},
        {"Recording", "Commented", "kept"},
        {"Recording", "At", "@home"},
        {"Recording", "Hex", "caf\u00e9"},
        {"Recording", "Empty", ""},
        {"Recording", "Note", nullptr},
        {"Recording", "# Hash", nullptr},
        {"Statistics", "Left", "40"},
        {"Connection", "Lost", nullptr},
        {"Statistics", "Lost", nullptr},
        {"Connection", "Reconnect", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.value ? c.value : "<none>");
    }
    EXPECT_EQ(ini.ReadInteger("Statistics", "Left", 0), 40);
    EXPECT_EQ(ini.ReadInteger("Statistics", "Top", 0), 7);
    // "4x" gives the default, not the 4 it starts with.
    EXPECT_EQ(ini.ReadInteger("Statistics", "Bad", 99), 99);
    // In both bool checks the default is the opposite of the expected value, so falling back to it
    // would fail the test.
    EXPECT_FALSE(ini.ReadBool("Connection", "Reconnect", true));
    EXPECT_TRUE(ini.ReadBool("Connection", "ConnectAtStart", false));
}

TEST(IniFile, ValuesComeBackAsWritten)
{
    RunFolder folder(false);
    // Values the notation would change if written bare: outer blanks, comment signs, quotes,
    // backslashes, a leading @, control characters and text beyond ASCII. The last one looks like
    // an escape but must come back as plain characters.
    const std::string values[] = {
        "plain", "", "  spaces around  ", "a;b", "a,b", "k=v", "\"quoted\"", "back\\slash", "@at", "@@two",
        "line\nfeed\ttab\rreturn", "bell\a", "Str\u00f6me/\u6e2c\u5b9a", "\\x41 is not an escape",
    };
    {
        TMemIniFile ini("Kestrov.ini");
        for (std::size_t i = 0; i < std::size(values); ++i) ini.WriteString("Values", "k" + std::to_string(i), values[i]);
        ini.WriteInteger("Values", "number", -12);
        ini.WriteBool("Values", "truth", true);
        // An empty string means the save succeeded; otherwise it holds the reason.
        EXPECT_EQ(ini.UpdateFile(), "");
    }
    // A new object, so the values below come from the file and not from the memory of the one that
    // wrote them.
    const TMemIniFile again("Kestrov.ini");
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again.ReadString("Values", "k" + std::to_string(i), "<none>"), values[i]) << i;
    EXPECT_EQ(again.ReadInteger("Values", "number", 0), -12);
    EXPECT_TRUE(again.ReadBool("Values", "truth", false));
}

// A huge file costs no more than the limit, and a save writes back only what was read sound:
// keys past the limit and junk (a byte that is not text, a key that is no plain name) are gone,
// never turned into escaped keys that grow the file with every save.
TEST(IniFile, AHugeOrJunkFileIsReadBoundedAndNotCarriedForward)
{
    RunFolder folder(false);
    // Junk in each position: a key of bad bytes, a key that looks like an escape, a bad byte
    // inside a key, and a bad section name over a sound key. The sound "Reconnect" comes first and
    // must survive.
    std::string text = "[Connection]\nReconnect=false\n\xff\xfe\xfd=junk\n%UFFFD=1\nna\xefme=x\n[Junk\xff]\nk=v\n"
                       "[Many]\n";
    // Fills the file to four times the limit, so "[Last]" lies far beyond what may be read.
    for (int i = 0; text.size() < 4 * IniReadLimit; ++i) text += "key" + std::to_string(i) + "=some value\n";
    text += "[Last]\nPastTheLimit=yes\n";
    folder.WriteFile("Kestrov.ini", text);

    bytesAsked = 0;
    // Installed around the constructor alone, so the sum holds the reads of this one load.
    posix::SetHook(&CountReads);
    TMemIniFile ini("Kestrov.ini");
    posix::SetHook(nullptr);
    EXPECT_LE(bytesAsked, IniReadLimit);
    EXPECT_FALSE(ini.ReadBool("Connection", "Reconnect", true));
    EXPECT_EQ(ini.ReadString("Many", "key0", ""), "some value");
    // The default comes back because the section was never reached.
    EXPECT_EQ(ini.ReadString("Last", "PastTheLimit", "no"), "no");

    ini.WriteBool("Connection", "ConnectAtStart", true);
    // Three rounds, because junk that grows when escaped would show by growing with each save.
    // Each round reads the file afresh and feeds a value back into the next save.
    for (int save = 0; save < 3; ++save) {
        EXPECT_EQ(ini.UpdateFile(), "");
        const TMemIniFile reread("Kestrov.ini");
        ini.WriteString("Many", "key0", reread.ReadString("Many", "key0", ""));
    }
    const std::string saved = folder.ReadFile("Kestrov.ini");
    // Holds although a key was added: what is saved must itself fit within the limit for the next
    // read.
    EXPECT_LE(saved.size(), IniReadLimit);
    // rfind from position 0 matches only at the start, so this is a "starts with" test. "[Many]"
    // directly after "[Connection]" shows that the junk section left no header behind.
    EXPECT_EQ(saved.rfind("[Connection]\nReconnect=false\nConnectAtStart=true\n\n[Many]\nkey0=some value\n", 0), 0u)
        << saved.substr(0, 200);
    // Searched in the raw text, since a reader that drops junk would hide what a save had written.
    for (const char* junk : {"%U", "\xef\xbf\xbd", "\xff", "junk", "na\xefme", "PastTheLimit", "[Junk"})
        EXPECT_EQ(saved.find(junk), std::string::npos) << junk;
}
