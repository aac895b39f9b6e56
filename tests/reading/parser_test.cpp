/*
 * Feeds meter bytes to the reading parser and checks what each unit letter leaves behind.
 * Characters gather in the input that the mode selects, 1 for a voltage and 2 for a current; V or
 * A then moves a five-character number to its text or drops it as an error. ParseText runs on
 * states private to a test, while the fixture's tests go through the shared state, reset before
 * and after each one. An accepted current also hands a voltage and current pair to the observer.
 * Where a shared test sets DecimalSeparatorText, it does so before the first byte, because it
 * decides which mark is stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"
#include "tests/support/separator_scope.h"

using namespace std::string_literals;

namespace {

// A reading state of its own, fed byte by byte as the serial handler feeds the parser: one text
// per byte, the empty text for a zero byte.
struct Meter {
    std::string voltageText, currentText, voltageInput, currentInput;
    std::int16_t mode = 0;
    int errors = 0;

    void Receive(const std::string& bytes, char separator)
    {
        // The state is built anew on each call but works on the members, so the mode and a
        // half-gathered input carry over from one call to the next.
        ReadingState state{voltageText, currentText, voltageInput, currentInput, mode};
        for (const char b : bytes) {
            if (ParseText(state, b ? std::string(1, b) : std::string(), separator)) ++errors;
        }
    }
};

struct StreamCase {
    const char* name;
    char separator;
    // A std::string and not a char pointer, because some streams hold zero bytes and a pointer
    // would end at the first one.
    std::string stream;
    const char* voltageText;
    const char* currentText;
    const char* voltageInput;
    const char* currentInput;
    std::int16_t mode;
    int errors;  // bytes that set ErrorFlag
};

// Must stay above kStreams: objects in one source file are initialized in the order they are
// defined, and the table copies this text into a stream.
const std::string LongRun(1000, '7');

// Nearly every row counts one error for its first V, which finds the voltage input empty. With ';'
// the count is 5: that V, the dropped ',', the A that finds only "1234", the dropped '.', and the
// last V, which again finds four characters. Literals are split after \xB5 and \0 because a digit
// or hex letter right behind would be read as part of the escape.
const StreamCase kStreams[] = {
    {"valid stream from start, comma locale", ',', "12,34V1,234A\n12,35V", "12,35", "1,234", "", "", 2, 1},
    {"valid stream from start, point locale", '.', "12,34V1,234A\n12,35V", "12.35", "1.234", "", "", 2, 1},
    {"invalid stream after the valid one", ',', "12,34V1,234A\n12,35V" "1,23A12,3 4V", "12,34", "1,234", "", "", 2, 3},
    {"first unit letter after start finds its input empty", ',', "1,234A", "", "", "", "", 1, 1},
    {"characters before the first unit letter are dropped", ',', "12,34V", "", "", "", "", 2, 1},
    {"meter sending points on a comma locale", ',', "V1.234A12.35V", "12,35", "1,234", "", "", 2, 1},
    {"meter sending commas on a point locale", '.', "V1,234A12,35V", "12.35", "1.234", "", "", 2, 1},
    {"line feeds anywhere, in every mode", ',', "\n1\nV\n1\n,2\n34A\n1\n2,35\nV\n", "12,35", "1,234", "", "", 2, 1},
    {"zero bytes ignored", ',', "\0V1,2\0"s "34A\0"s "12,35\0V"s, "12,35", "1,234", "", "", 2, 1},
    {"lower-case units are malformed and dropped", ',', "V1,234a1,234A12,34v", "", "", "12,34", "", 1, 4},
    {"byte above 0x7F is malformed, the reading around it survives", ',', "V1,2\xB5" "34A", "", "1,234", "", "", 1, 2},
    {"carriage return is malformed, the reading around it survives", ',', "V1,234\r\nA", "", "1,234", "", "", 1, 2},
    {"six characters keep the previous text", ',', "V1,234A12,34V1,2345A", "12,34", "1,234", "", "", 1, 2},
    {"four characters keep the previous text", ',', "V1,234A12,34V1,23A", "12,34", "1,234", "", "", 1, 2},
    {"five characters that are not a number keep the previous text", ',', "V1,234A12,34V+-,.1A1,2,3V", "12,34",
     "1,234", "", "", 2, 3},
    {"odd but convertible shapes are readings", ',', "V-,500A+1,23V", "+1,23", "-,500", "", "", 2, 1},
    {"a long run without a unit letter is still rejected", ',', "V" + LongRun + "A12,34V1,234A", "12,34", "1,234",
     "", "", 1, 2},
    {"separator outside the reading set drops every mark", ';', "V1,234A12.34V", "", "", "", "", 2, 5},
};

TEST(ParseText, ByteStreams)
{
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        Meter m;
        m.Receive(c.stream, c.separator);
        EXPECT_EQ(m.voltageText, c.voltageText);
        EXPECT_EQ(m.currentText, c.currentText);
        EXPECT_EQ(m.voltageInput, c.voltageInput);
        EXPECT_EQ(m.currentInput, c.currentInput);
        EXPECT_EQ(m.mode, c.mode);
        EXPECT_EQ(m.errors, c.errors);
    }
}

TEST(ParseText, ABlockParsesAsItsBytes)
{
    // The s suffix keeps the zero byte inside the stream, and the split after it keeps "\0" and
    // "1" from merging into the escape \01.
    const std::string stream = "12,34V1,234A\n1,23A12,3 4V+-,.1A\0"s "1,000A";
    Meter byByte, asBlock;
    byByte.Receive(stream, ',');
    ReadingState state{asBlock.voltageText, asBlock.currentText, asBlock.voltageInput, asBlock.currentInput,
                       asBlock.mode};
    // One result stands for the whole block: true if anything in it was malformed, so there is no
    // error count to compare with the byte-wise run. An empty text gives false.
    EXPECT_TRUE(ParseText(state, stream, ','));
    EXPECT_EQ(asBlock.voltageText, byByte.voltageText);
    EXPECT_EQ(asBlock.currentText, byByte.currentText);
    EXPECT_EQ(asBlock.mode, byByte.mode);
    EXPECT_FALSE(ParseText(state, "", ','));
}

TEST(IsReadingNumber, AgreesWithStrToFloatOnReadingTexts)
{
    // Every text of up to five characters over a reduced reading set, on both locales.
    const std::string alphabet = "07+-,.";
    for (const char separator : {',', '.'}) {
        SeparatorScope locale(separator);
        std::string text;
        int checked = 0;
        // Visits the text as it stands, then each extension by one character, depth first. The
        // lambda gets itself as an argument because it cannot name itself inside its own body.
        // Each push_back is undone by a pop_back, so the shared text is back to its old value when
        // a call returns.
        auto visit = [&](auto&& self, std::size_t length) -> void {
            long double value = 0;
            // TryStrToFloat takes its separator from the runtime, which is why the SeparatorScope
            // above must match the separator passed to IsReadingNumber.
            EXPECT_EQ(IsReadingNumber(text, separator), TryStrToFloat(text, value)) << "'" << text << "'";
            ++checked;
            if (length == 5) return;
            for (const char c : alphabet) {
                text.push_back(c);
                self(self, length + 1);
                text.pop_back();
            }
        };
        visit(visit, 0);
        // One term for each length from 0 to 5, six choices per character: 9331 texts. It guards
        // against a walk that ends early and passes without having compared much.
        EXPECT_EQ(checked, 1 + 6 + 36 + 216 + 1296 + 7776);
    }
}

// The shared state, reset around each test.
class ReceivedText : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Reset();
        // ResetReadings does not take the separator, so it is cleared here; a value left behind
        // would hide the fallback to the runtime separator that a later test relies on.
        DecimalSeparatorText.clear();
    }
    static void Reset() { ResetReadings({}, {}, 0); }
    static void Receive(const std::string& bytes)
    {
        for (const char b : bytes) ParseReceivedText(b ? std::string(1, b) : std::string());
    }
};

TEST_F(ReceivedText, EveryTextSetsDataFlagAndOnlyMalformedOnesSetErrorFlag)
{
    DecimalSeparatorText = ",";
    // Leaves mode 1 with "12,34" gathered but no V yet, so any case that touched the input or the
    // mode would show.
    Receive("V1,234A12,34");
    ASSERT_EQ(CurrentText, "1,234");
    struct Case { const char* name; std::string text; bool error; };
    for (const Case& c : {Case{"zero byte", "", false}, Case{"line feed", "\n", false}, Case{"space", " ", true},
                          Case{"lower-case v", "v", true}, Case{"byte 0xFF", "\xFF", true}}) {
        SCOPED_TRACE(c.name);
        DataFlag = false;
        ErrorFlag = false;
        ParseReceivedText(c.text);
        EXPECT_TRUE(DataFlag);
        EXPECT_EQ(ErrorFlag, c.error);
        EXPECT_EQ(VoltageInput, "12,34");
        EXPECT_EQ(ReadingMode, 1);
    }
    ErrorFlag = false;
    // The V completes the voltage gathered before the five cases, which proves that none of them
    // damaged it.
    Receive("V");
    EXPECT_EQ(VoltageText, "12,34");
    EXPECT_FALSE(ErrorFlag);
}

TEST_F(ReceivedText, ANonNumberNeverReachesTheTexts)
{
    DecimalSeparatorText = ",";
    Receive("V1,234A12,34V");
    ErrorFlag = false;
    Receive("+-,.1A");
    EXPECT_TRUE(ErrorFlag);
    EXPECT_EQ(CurrentText, "1,234");
}

TEST_F(ReceivedText, TheReadingCutByAConnectIsFlaggedButNotCountedAsMalformed)
{
    DecimalSeparatorText = ",";
    struct Case { const char* name; std::string text; std::uint64_t counted; };
    // The first unit letter after a reset may end a reading whose start was missed, so its failure
    // is not counted. Later failures are: "A12,34V1,00A" gives 1 for the short "1,00". Foreign
    // characters count even before the cut letter, so "#xA" gives 2, for '#' and 'x'.
    for (const Case& c : {Case{"joined before a current's letter", "A12,34V1,000A", 0},
                          Case{"joined inside a voltage", "2,34V1,000A", 0},
                          Case{"joined inside a current", "000A12,34V1,000A", 0},
                          Case{"joined at a reading's start", "12,34V1,000A", 0},
                          Case{"foreign characters before the cut letter", "#xA12,34V1,000A", 2},
                          Case{"a later short reading", "A12,34V1,00A", 1},
                          Case{"a later empty current", "A12,34VA", 1}}) {
        SCOPED_TRACE(c.name);
        // The result must not depend on the mode the connect found. In mode 2 the "2,34" of
        // "2,34V1,000A" gathers as a current; the count of 0 shows that it is gone before "1,000",
        // as "2,341,000" would be rejected and counted.
        for (const int mode : {0, 1, 2}) {
            ResetReadings({}, {}, static_cast<std::int16_t>(mode));
            // The counter runs on across resets, so only its growth can be compared.
            const std::uint64_t before = MalformedInputCount.load();
            Receive(c.text);
            EXPECT_EQ(MalformedInputCount.load() - before, c.counted) << "mode " << mode;
        }
    }
    // Each connect cuts one reading; the display still shows the cut one as an error.
    ResetReadings({}, {}, 0);
    ErrorFlag = false;
    const std::uint64_t before = MalformedInputCount.load();
    Receive("A");
    EXPECT_TRUE(ErrorFlag);
    // The second A has no reset before it and finds no current, so it is the one that counts; the
    // V below follows a new reset and is excused again.
    Receive("A");
    ResetReadings({}, {}, 0);
    Receive("V");
    EXPECT_EQ(MalformedInputCount.load() - before, 1u);
}

TEST_F(ReceivedText, WithoutASeparatorTextTheRuntimeSeparatorIsStored)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope locale(separator);
        Reset();
        // Each reading uses one kind of mark, so under either locale one of the two has to be
        // converted before it is stored.
        Receive("V1.234A12,34V");
        EXPECT_EQ(CurrentText, std::string("1") + separator + "234");
        EXPECT_EQ(VoltageText, std::string("12") + separator + "34");
    }
}

TEST_F(ReceivedText, InputsStayBoundedWithoutUnitLetters)
{
    DecimalSeparatorText = ".";
    Receive("V");
    // No unit letter comes to empty the input, so the parser itself must limit what it keeps. The
    // A below then rejects the run, and the voltage after it is read normally.
    for (int n = 0; n < 100000; ++n) ParseReceivedText("5");
    EXPECT_LT(CurrentInput.size(), 64u);
    Receive("A12.34V");
    EXPECT_EQ(VoltageText, "12.34");
    EXPECT_EQ(CurrentText, "");
}

TEST_F(ReceivedText, ABlockIsTakenUpToItsFirstZeroByteAndAtMost511Bytes)
{
    DecimalSeparatorText = ",";
    Receive("V");
    // The 510 line feeds are ignored but use up the limit: byte 511 is the '1', and ",234A" is cut
    // off. The next Receive supplies those characters, which makes the "1,234" checked at the end.
    const std::string block = std::string(510, '\n') + "1,234A";
    ParseReceivedBlock(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(CurrentInput, "1");

    Receive(",234A");
    // The V lies behind the zero byte and is never parsed, so "12,34" stays in the input and the
    // voltage text stays empty.
    const std::string stopped = "12,34\0"s "V";
    ParseReceivedBlock(stopped.data(), static_cast<int>(stopped.size()));
    EXPECT_EQ(VoltageInput, "12,34");
    EXPECT_EQ(VoltageText, "");

    struct Case { const char* name; const char* data; int length; };
    // A block without usable bytes still raises DataFlag but changes nothing else. In two cases
    // the data is a V, which would empty the input if it were read in spite of the length.
    for (const Case& c : {Case{"zero byte", "\0", 1}, Case{"nothing", "V", 0}, Case{"negative length", "V", -1},
                          Case{"no data", nullptr, 5}}) {
        SCOPED_TRACE(c.name);
        DataFlag = false;
        ParseReceivedBlock(c.data, c.length);
        EXPECT_TRUE(DataFlag);
        EXPECT_EQ(VoltageInput, "12,34");
        EXPECT_EQ(ReadingMode, 1);
    }
    EXPECT_EQ(CurrentText, "1,234");
}

// Keeps the pairs the parser reports while it lives.
struct PairLog {
    std::vector<ReadingPair> pairs;
    std::vector<std::string> currentsSeenInside;  // what a snapshot shows from inside the observer

    PairLog()
    {
        SetReadingPairObserver([this](const ReadingPair& pair) {
            pairs.push_back(pair);
            currentsSeenInside.push_back(SnapshotReadings().CurrentText);  // hangs if called under the lock
        });
    }
    // The observer holds a pointer to this object, so it must be removed before the object goes
    // away.
    ~PairLog() { SetReadingPairObserver({}); }
    std::string Texts() const
    {
        std::string texts;
        for (const ReadingPair& p : pairs) texts += (texts.empty() ? "" : "|") + p.VoltageText + " " + p.CurrentText;
        return texts;
    }
};

TEST_F(ReceivedText, EachAcceptedCurrentReportsThePairOnceInOrderOutsideTheLock)
{
    DecimalSeparatorText = ",";
    const auto before = std::chrono::steady_clock::now();
    PairLog log;
    // Byte by byte: the first current comes before any voltage; a short current reports nothing;
    // a rejected voltage leaves the last accepted one in the pair.
    Receive("V1,234A12,34V1,235A12,35V1,2A12,36V\n1.236A9,9V1,237A");
    // Several pairs in one text are reported one by one, once the whole text is parsed.
    ParseReceivedText("12,38V1,238A12,39V1,239A");
    const auto after = std::chrono::steady_clock::now();

    EXPECT_EQ(log.Texts(), " 1,234|12,34 1,235|12,36 1,236|12,36 1,237|12,38 1,238|12,39 1,239");
    // The last two entries are both "1,239": the block's two pairs are reported after the whole
    // text is parsed, when the shared text already shows the second current.
    EXPECT_EQ(log.currentsSeenInside,
              (std::vector<std::string>{"1,234", "1,235", "1,236", "1,237", "1,239", "1,239"}));
    for (std::size_t n = 0; n < log.pairs.size(); ++n) {
        EXPECT_GE(log.pairs[n].Received, before) << n;
        EXPECT_LE(log.pairs[n].Received, after) << n;
        if (n > 0) {
            EXPECT_GE(log.pairs[n].Received, log.pairs[n - 1].Received) << n;
        }
    }
}

TEST_F(ReceivedText, NoPairIsReportedWithoutAnObserverOrAfterItsRemoval)
{
    DecimalSeparatorText = ",";
    std::size_t count = 0;
    {
        PairLog log;
        Receive("12,34V1,234A");
        // Copied out because the log, and its observer with it, ends with this block.
        count = log.pairs.size();
    }
    EXPECT_EQ(count, 1u);
    Receive("12,34V1,235A");  // no observer: parsed as before
    EXPECT_EQ(CurrentText, "1,235");
}

TEST_F(ReceivedText, APairIsFreshOnlyWhenItsVoltageWasAcceptedRightBeforeTheCurrent)
{
    DecimalSeparatorText = ",";
    PairLog log;
    // The first current has no voltage; a rejected voltage leaves the old one, not fresh; a
    // reset between the voltage and the current (a connect) leaves the mask, not fresh.
    Receive("V1,234A12,34V1,235A12,3V1,236A12,37V");
    // No mode is given, so mode 2 stays and "1,238" is still taken as a current. Its pair carries
    // the "00,00" set here, not the "12,37" accepted before.
    ResetReadings("00,00", "0,000");
    Receive("1,238A12,39V1,239A");
    // A line quiet for a whole tick between the voltage and the current: the display shows its
    // no-data texts, but the reading arrived whole and is reported with its own voltage.
    Receive("12,40V");
    DataFlag = false;
    // Called for its effect, not its result: with DataFlag down it overwrites the shared texts
    // with the masks. The pair still reports "12,40", so its voltage cannot come from VoltageText.
    SnapshotReadings(NoDataTexts::Mask);
    Receive("1,240A");
    EXPECT_EQ(VoltageText, VoltageMask) << "the display's texts are the designed ones";
    std::string fresh;
    for (const ReadingPair& p : log.pairs) fresh += (fresh.empty() ? "" : "|") + p.VoltageText + (p.FreshVoltage ? "+" : "-");
    EXPECT_EQ(fresh, "-|12,34+|12,34-|00,00-|12,39+|12,40+");
}

}  // namespace
