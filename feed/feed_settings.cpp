/*
 * Checks and normalises what the user gives the feed: broker URL, listen address, meter id, topic
 * prefixes and TLS files. The two address parsers share SplitHostPort, IsHostName and ParsePort,
 * and report failure as an empty optional with the error text set. The functions named Problem
 * work the other way round: an empty string means no objection, and the first fault found is the
 * one returned. Apart from the file checks, everything works on its arguments alone.
 */
#include "feed/feed_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/posix/regular_file.h"

namespace {

// Plain ASCII ranges keep the answer independent of the locale. The topic characters / + # are all
// outside the set, so an id made of these stays one topic level.
bool IsIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::optional<int> ParsePort(std::string_view text)
{
    int port = 0;
    // from_chars stops at the first character that is no digit, so the end pointer must be
    // compared too: 1883x would otherwise pass as 1883. Overflow is reported through ec, and a
    // negative number falls to the range test.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || port < 1 ||
        port > 65535)
        return std::nullopt;
    return port;
}

// Splits "HOST[:PORT]" or "[V6][:PORT]"; false when the shape is wrong.
bool SplitHostPort(std::string_view text, std::string& host, std::optional<std::string_view>& port)
{
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return false;
        // In [::1]:9464 the bracket closes at index 4, so the host is the 3 characters ::1 and
        // :9464 remains.
        host = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
        if (text.empty()) return true;
        if (text.front() != ':') return false;
        // After a bare trailing colon the port is set but empty, which ParsePort refuses; a port
        // left unset means none was given.
        port = text.substr(1);
        return true;
    }
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        // The first and last colon differ only when there are several, and then ::1:1883 could not
        // be told apart from an address without a port.
        if (text.find(':') != colon) return false;  // a bare IPv6 address needs its brackets
        port = text.substr(colon + 1);
        text = text.substr(0, colon);
    }
    host = std::string(text);
    return true;
}

// Tests only the characters and the length; nothing is looked up. The colon admits IPv6 addresses
// and the percent sign their zone, as in fe80::1%eth0.
bool IsHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host)
        if (!(IsIdCharacter(c) || c == '.' || c == ':' || c == '%')) return false;
    return true;
}

std::string CodePoint(char32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// The first character of `text` that MQTT refuses in a topic, in words ("the control character
// U+007F (byte 4)"), or empty. MQTT's strings are UTF-8 without NUL, surrogates or overlong
// forms; a topic should hold no control characters and no non-characters either, and brokers
// (mosquitto among them) refuse those too.
std::string TopicTextProblem(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::string where = " (byte " + std::to_string(at + 1) + ")";
        const std::string notUtf8 = "bytes that are not UTF-8 text" + where;
        std::size_t length = 1;
        char32_t code = lead;
        if (lead >= 0x80) {
            // The high bits of the lead byte give the sequence length, and the mask keeps its
            // payload bits. A stray continuation byte such as 0x80 matches none of the three
            // patterns and is refused.
            if ((lead & 0xE0) == 0xC0) {
                length = 2;
                code = lead & 0x1F;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3;
                code = lead & 0x0F;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4;
                code = lead & 0x07;
            } else {
                return notUtf8;
            }
            // Must come before the loop, which would otherwise read past the end of a text cut off
            // in mid-character.
            if (at + length > text.size()) return notUtf8;
            for (std::size_t i = 1; i < length; ++i) {
                const auto next = static_cast<unsigned char>(text[at + i]);
                if ((next & 0xC0) != 0x80) return notUtf8;
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
                code = (code << 6) | (next & 0x3F);
            }
            // Indexed by length, the smallest code that needs that many bytes; entries 0 and 1
            // only fill the places. C0 80 decodes to 0, below the 0x80 for two bytes, so it is
            // refused as overlong.
            static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[length] || code > 0x10FFFF) return notUtf8;
        }
        if (code == 0) return "NUL" + where;
        if (code >= 0xD800 && code <= 0xDFFF) return "the UTF-16 surrogate " + CodePoint(code) + where;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return "the control character " + CodePoint(code) + where;
        // The mask ignores the lowest bit and the plane, so it matches the last two codes of every
        // plane: U+FFFE, U+FFFF, U+1FFFE and so on.
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            return "the non-character " + CodePoint(code) + where;
        at += length;
    }
    return {};
}

}  // namespace

// A file longer than the limit is not an error here, only cut short; ReadableFileProblem is the
// one that refuses it.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string& why)
{
    std::uint64_t size = 0;
    const posix::FileDescriptor fd = posix::OpenRegularFile(path, size, why);
    if (!fd) return std::nullopt;
    return posix::ReadStart(fd.get(), limit, why);
}

std::string ReadableFileProblem(const std::string& path, std::size_t limit)
{
    std::uint64_t size = 0;
    std::string why;
    if (!posix::OpenRegularFile(path, size, why)) return why;
    // The shift turns bytes into whole MiB, so 4 << 20 reads as 4; a limit that is not a multiple
    // would be rounded down in the message.
    if (size > limit) return "it is larger than " + std::to_string(limit >> 20) + " MiB";
    return {};
}

std::string FeedFilesProblem(const FeedSettings& settings)
{
    const std::pair<const std::string*, const char*> files[] = {
        {&settings.caFile, "CA file"}, {&settings.certFile, "certificate"}, {&settings.keyFile, "key file"}};
    for (const auto& [path, what] : files) {
        // An empty path means the option was not given, which is no fault.
        if (path->empty()) continue;
        if (const std::string why = ReadableFileProblem(*path, MaxTlsFileBytes); !why.empty())
            return "cannot use " + *path + " as the MQTT feed's TLS " + what + ": " + why + ". " + settings.tlsHint;
    }
    return {};
}

std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error)
{
    BrokerAddress broker;
    std::string_view rest = url;
    if (rest.substr(0, 7) == "mqtt://") {
        rest.remove_prefix(7);
    } else if (rest.substr(0, 8) == "mqtts://") {
        rest.remove_prefix(8);
        broker.tls = true;
        // The scheme's default goes in first, so that a port in the URL can replace it below.
        broker.port = 8883;
    } else {
        error = "--mqtt must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not '" + std::string(url) + "'";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::optional<std::string_view> port;
    if (!SplitHostPort(rest, broker.host, port) || !IsHostName(broker.host)) {
        error = "--mqtt needs a host name or address in mqtt://HOST[:PORT], not '" + std::string(url) + "'";
        return std::nullopt;
    }
    if (port) {
        const auto number = ParsePort(*port);
        if (!number) {
            error = "--mqtt's port must be a number from 1 to 65535, not '" + std::string(*port) + "'";
            return std::nullopt;
        }
        broker.port = *number;
    }
    return broker;
}

std::string BrokerText(const BrokerAddress& broker)
{
    const bool v6 = broker.host.find(':') != std::string::npos;
    return (v6 ? "[" + broker.host + "]" : broker.host) + ":" + std::to_string(broker.port);
}

// Other characters are dropped, not replaced, so a.b and ab give the same id, and a text with none
// of the allowed ones gives an empty id.
std::string CleanMeterId(std::string_view text)
{
    std::string id;
    for (const char c : text)
        if (IsIdCharacter(c)) id.push_back(c);
    return id;
}

std::string DefaultMeterId(std::string_view host, std::string_view port)
{
    const auto slash = port.rfind('/');
    if (slash != std::string_view::npos) port.remove_prefix(slash + 1);
    // Only the first label of the host name is kept; without a dot, find returns npos and substr
    // takes the whole name.
    const auto dot = host.find('.');
    return CleanMeterId(std::string(host.substr(0, dot)) + "-" + std::string(port));
}

std::string TopicPrefixProblem(std::string_view prefix)
{
    // Has to come first, since front() and back() below need at least one character.
    if (prefix.empty()) return "the topic prefix is empty";
    if (prefix.size() > MaxTopicBytes)
        return "a topic prefix is at most " + std::to_string(MaxTopicBytes) + " bytes long, not " +
               std::to_string(prefix.size());
    if (prefix.find_first_of("+#") != std::string_view::npos) return "a topic prefix cannot hold + or #";
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
        return "a topic prefix has no empty levels (no leading, trailing or double /)";
    if (const std::string problem = TopicTextProblem(prefix); !problem.empty())
        return "a topic prefix cannot hold " + problem;
    return {};
}

std::string FeedTopicsProblem(std::string_view prefix, std::string_view meterId, std::string_view discoveryPrefix)
{
    if (const std::string problem = TopicPrefixProblem(prefix); !problem.empty()) return problem;
    if (!discoveryPrefix.empty())
        if (const std::string problem = TopicPrefixProblem(discoveryPrefix); !problem.empty())
            return "the discovery prefix: " + problem;
    if (meterId.empty()) return "the meter id is empty";
    if (CleanMeterId(meterId) != meterId) return "the meter id can hold only letters A-Z and a-z, digits, '_' and '-'";
    // The longest topics: P/ID/status and DISCOVERY/sensor/kestrov_ID/voltage/config.
    const std::size_t feedTopic = prefix.size() + 1 + meterId.size() + 1 + 6;
    // The 16 counts "/sensor/" and "kestrov_", then come a slash, the 7 letters of the longest
    // sensor key and the 7 of "/config". With homeassistant and bench1-COM1 that is 13 + 16 + 11 +
    // 1 + 7 + 7 = 55. A longer key or node prefix in DiscoveryConfigs needs a change here.
    const std::size_t discoveryTopic =
        discoveryPrefix.empty() ? 0 : discoveryPrefix.size() + 16 + meterId.size() + 1 + 7 + 7;
    const std::size_t longest = std::max(feedTopic, discoveryTopic);
    if (longest > MaxTopicBytes)
        return "the meter id (" + std::to_string(meterId.size()) + " bytes) makes topics of " +
               std::to_string(longest) + " bytes, and MQTT allows at most " + std::to_string(MaxTopicBytes) +
               "; shorten the meter id or the topic prefix";
    return {};
}

std::string FeedTopicsProblem(const FeedSettings& settings)
{
    // With discovery off an empty view is passed, so a bad discovery prefix does not stop a feed
    // that never uses it.
    return FeedTopicsProblem(settings.prefix, settings.meterId,
                             settings.discovery ? std::string_view(settings.discoveryPrefix) : std::string_view());
}

std::optional<std::string> ParseListenAddress(std::string_view text, std::string& error)
{
    std::string host;
    std::optional<std::string_view> port;
    if (text.find(':') == std::string_view::npos) {
        // Unlike the broker's, this address has no default port, so a host alone such as [::1] is
        // refused too.
        port = text;
    } else if (!SplitHostPort(text, host, port) || !port) {
        port.reset();
    }
    const auto number = port ? ParsePort(*port) : std::nullopt;
    if (!number || (!host.empty() && !IsHostName(host))) {
        error = "--metrics must be [ADDRESS:]PORT such as 127.0.0.1:9464, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    // Without an address the endpoint listens on loopback, reachable only from the same machine.
    if (host.empty()) host = "127.0.0.1";
    const bool v6 = host.find(':') != std::string::npos;
    // SplitHostPort removed the brackets of an IPv6 address; they go back so that its colons stay
    // apart from the port's.
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(*number);
}

std::string FeedTopic(const FeedSettings& settings, std::string_view name)
{
    return settings.prefix + "/" + settings.meterId + "/" + std::string(name);
}
