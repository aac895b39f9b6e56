/*
 * Turns the live feed's command-line options into settings in three steps. ParseFeedOption takes
 * one option at a time into a LogFeedOptions, CheckFeedOptions then judges them together, and
 * MakeFeedSettings builds the FeedSettings, checking topics and files and reading the password.
 * The order counts: MakeFeedSettings needs a broker, which CheckFeedOptions does not demand, so
 * the caller builds settings only when mqtt is set. Problems come back as text, through an error
 * parameter or the return value; nothing is printed here.
 */
#include "tools/log/feed_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/log/duration.h"

const char* const FeedHelpHeading = "Live feed (readings keep being recorded whatever the broker does):\n";

const OptionTable& FeedOptionRows()
{
    // Built on the first call and kept to the program's end, so the reference handed out stays
    // valid. A row with empty help text must still be here, because ParseFeedOption refuses a name
    // it does not find in the table.
    static const OptionTable table = {
        {"--mqtt", "URL",
         "  --mqtt URL        publish to an MQTT broker: mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n",
         {}},
        {"--mqtt-id", "ID",
         "  --mqtt-id ID      the meter's name in the topics (default: host name and port, bench1-COM1);\n"
         "                    only A-Z a-z 0-9 _ - are kept\n",
         {}},
        {"--mqtt-prefix", "P", "  --mqtt-prefix P   topics P/ID/state, status, meta, event (default kestrov)\n", {}},
        {"--mqtt-interval", "S",
         "  --mqtt-interval S seconds between states (default 1, at least 0.01; 0 publishes every reading)\n", {}},
        {"--mqtt-user", "U",
         "  --mqtt-user U, --mqtt-password-file F   log in as U with the first line of F as the password\n", {}},
        {"--mqtt-password-file", "F", "", {}},  // told with --mqtt-user
        {"--mqtt-ca", "F",
         "  --mqtt-ca F, --mqtt-cert F, --mqtt-key F   TLS: the CA that signed the broker (default: the\n"
         "                    system's), a client certificate and its key\n",
         {}},
        {"--mqtt-cert", "F", "", {}},  // told with --mqtt-ca
        {"--mqtt-key", "F", "", {}},   // told with --mqtt-ca
        {"--ha-discovery", "",
         "  --ha-discovery    announce the sensors to Home Assistant (under homeassistant/, or --ha-prefix P)\n", {}},
        {"--ha-prefix", "P", "", {}},  // told with --ha-discovery
        {"--metrics", "[ADDR:]PORT",
         "  --metrics [ADDR:]PORT   Prometheus text at /metrics (ADDR defaults to 127.0.0.1)\n", {}},
    };
    return table;
}

namespace {

// The password is the first line of its file, of at most this many bytes.
constexpr std::size_t MaxPasswordBytes = 4096;

// A value for an error line: cut when long, and every byte that is not printable ASCII shown as
// \xNN, so that what the user typed cannot drive the terminal.
std::string Shown(const std::string& value)
{
    // The cut counts bytes of the value, before escaping: 64 unprintable bytes become 256
    // characters, four for each.
    constexpr std::size_t Most = 64;
    std::string shown;
    for (const char c : value.substr(0, Most)) {
        // Plain char may be signed: without the cast a byte such as 0xE9 could be negative and
        // index outside digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown.push_back(c);
        } else {
            static constexpr char digits[] = "0123456789abcdef";
            // High half first: the escape byte 0x1B gives digits[1] and digits[11], shown as \x1b.
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        }
    }
    return value.size() > Most ? shown + "... (" + std::to_string(value.size()) + " bytes)" : shown;
}

}  // namespace

bool ParseFeedOption(const std::string& name, const std::string& v, LogFeedOptions& o, std::string& error)
{
    const OptionTable& rows = FeedOptionRows();
    // False means only that the name is not the feed's. A bad value still returns true with error
    // set, so the caller has to look at both. A new option needs a row in the table and a branch
    // below; with the row alone it would be accepted and ignored.
    if (std::none_of(rows.begin(), rows.end(), [&](const OptionRow& row) { return row.name == name; })) return false;
    if (name == "--ha-discovery") {
        o.discovery = true;
        return true;
    }
    // Stores the name even when it is empty; the error text alone marks the failure.
    auto needsFile = [&](std::string& into) {
        if (v.empty()) error = name + " needs a file name";
        into = v;
    };
    if (name == "--mqtt") {
        o.mqtt = ParseBrokerUrl(v, error);
    } else if (name == "--mqtt-id") {
        o.id = CleanMeterId(v);
        // An id with nothing left after cleaning is refused, since MeterId reads an empty id as
        // not given and would quietly use the default name.
        if (o.id.empty()) error = "--mqtt-id needs letters, digits, _ or -, not '" + Shown(v) + "'";
    } else if (name == "--mqtt-prefix") {
        if (const std::string problem = TopicPrefixProblem(v); !problem.empty())
            error = "--mqtt-prefix: " + problem + " ('" + Shown(v) + "')";
        o.prefix = v;
    } else if (name == "--mqtt-interval") {
        const auto seconds = ParseSeconds(v);
        // ParseSeconds also takes units, so 90m arrives as 5400. A whole day, 86400, still passes,
        // and the limit keeps the product below well within range for llround.
        if (!seconds || *seconds > 24 * 3600) {
            error = "--mqtt-interval must be seconds such as 1, 0.5 or 0 (every reading), not '" + Shown(v) + "'";
        } else if (*seconds > 0 && *seconds * 1000 < static_cast<double>(MinFeedInterval.count())) {
            // Rounded to whole milliseconds it would become 0, every reading, unasked.
            error = "--mqtt-interval must be 0 (every reading) or at least 0.01 seconds, not '" + Shown(v) + "'";
        } else {
            // Zero stays 0 ms, every reading; 0.0126 becomes 12.6 and is rounded to 13 ms.
            o.interval = std::chrono::milliseconds(std::llround(*seconds * 1000));
        }
    } else if (name == "--mqtt-user") {
        if (v.empty()) error = "--mqtt-user needs a user name";
        o.user = v;
    } else if (name == "--mqtt-password-file") {
        needsFile(o.passwordFile);
    } else if (name == "--mqtt-ca") {
        needsFile(o.caFile);
    } else if (name == "--mqtt-cert") {
        needsFile(o.certFile);
    } else if (name == "--mqtt-key") {
        needsFile(o.keyFile);
    } else if (name == "--ha-prefix") {
        if (const std::string problem = TopicPrefixProblem(v); !problem.empty())
            error = "--ha-prefix: " + problem + " ('" + Shown(v) + "')";
        o.discoveryPrefix = v;
        // Naming the prefix switches discovery on, so --ha-discovery need not be given as well.
        o.discovery = true;
    } else if (name == "--metrics") {
        o.metrics = ParseListenAddress(v, error);
    }
    return true;
}

std::string CheckFeedOptions(const LogFeedOptions& o)
{
    if (!o.mqtt) {
        // An option counts as given when it differs from its default, so --mqtt-interval 1 without
        // --mqtt passes. The defaults repeat those of LogFeedOptions: changed there alone, a run
        // with no feed options would be refused. The metrics address is left out because it needs
        // no broker.
        const bool mqttDetails = !o.id.empty() || o.prefix != "kestrov" || o.interval != std::chrono::seconds(1) ||
                                 !o.user.empty() || !o.passwordFile.empty() || !o.caFile.empty() ||
                                 !o.certFile.empty() || !o.keyFile.empty() || o.discovery;
        if (mqttDetails) return "the --mqtt-... and --ha-... options need --mqtt URL";
        return {};
    }
    if (!o.passwordFile.empty() && o.user.empty()) return "--mqtt-password-file needs --mqtt-user";
    // True when exactly one of the two is missing.
    if (o.certFile.empty() != o.keyFile.empty()) return "--mqtt-cert and --mqtt-key go together";
    // The key needs no test of its own: after the check above it comes only with a certificate.
    if (!o.mqtt->tls && (!o.caFile.empty() || !o.certFile.empty()))
        return "--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// broker";
    return {};
}

std::string MeterId(const LogFeedOptions& options, const FeedMeta& meta)
{
    return options.id.empty() ? DefaultMeterId(meta.host, meta.port) : options.id;
}

std::optional<FeedSettings> MakeFeedSettings(const LogFeedOptions& o, const FeedMeta& meta, const std::string& meterId,
                                             std::chrono::steady_clock::time_point start, std::string& error)
{
    FeedSettings s;
    // Precondition: mqtt holds a value; dereferencing an empty optional is undefined.
    s.broker = *o.mqtt;
    s.meterId = meterId;
    s.prefix = o.prefix;
    s.interval = o.interval;
    s.user = o.user;
    s.caFile = o.caFile;
    s.certFile = o.certFile;
    s.keyFile = o.keyFile;
    s.discovery = o.discovery;
    s.discoveryPrefix = o.discoveryPrefix;
    s.meta = meta;
    s.start = start;
    // Runs once the fields above are filled, since it judges the settings as a whole.
    if (const std::string problem = FeedTopicsProblem(s); !problem.empty()) {
        error = "the MQTT feed's topics cannot be published: " + problem + ". Check --mqtt-id and --mqtt-prefix";
        return std::nullopt;
    }
    // Checked here, before the port opens: libmosquitto opens them on the feed's thread, and a
    // FIFO among them would hold that thread, and the program's end, for ever.
    if (std::string problem = FeedFilesProblem(s); !problem.empty()) {
        error = std::move(problem);
        return std::nullopt;
    }
    if (!o.passwordFile.empty()) {
        const std::string hint = ". Give --mqtt-password-file a readable file whose first line is the password";
        std::string why;
        // Never waits: a FIFO or a device is refused rather than read.
        const auto start = ReadFileStart(o.passwordFile, MaxPasswordBytes + 1, why);
        // This start is the file's first bytes and hides the parameter of the same name, already
        // stored in s.
        if (!start) {
            error = "cannot read the MQTT password file " + o.passwordFile + ": " + why + hint;
            return std::nullopt;
        }
        // Either character ends the line, so a file with CR LF endings leaves no CR in the
        // password. Without a line end, substr takes everything read.
        const auto end = start->find_first_of("\r\n");
        std::string text = start->substr(0, end);
        // The one byte asked for beyond the limit tells the cases apart: 4096 bytes with or
        // without a line end pass, while 4097 bytes with no line end are too long.
        if (end == std::string::npos && text.size() > MaxPasswordBytes) {
            error = "the first line of the MQTT password file " + o.passwordFile + " is longer than " +
                    std::to_string(MaxPasswordBytes) + " bytes; a password is at most that long" + hint;
            return std::nullopt;
        }
        if (text.find('\0') != std::string::npos) {
            error = "the first line of the MQTT password file " + o.passwordFile +
                    " holds a NUL byte, which a password cannot hold" + hint;
            return std::nullopt;
        }
        // Also reached when the file begins with a line end, whatever follows on later lines.
        if (text.empty()) {
            error = "the MQTT password file " + o.passwordFile + " is empty; its first line is the password";
            return std::nullopt;
        }
        s.password = std::move(text);
    }
    return s;
}
