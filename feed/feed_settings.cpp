#include "feed/feed_settings.h"

#include <charconv>

namespace {

bool IsIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::optional<int> ParsePort(std::string_view text)
{
    int port = 0;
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
        host = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
        if (text.empty()) return true;
        if (text.front() != ':') return false;
        port = text.substr(1);
        return true;
    }
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        if (text.find(':') != colon) return false;  // a bare IPv6 address needs its brackets
        port = text.substr(colon + 1);
        text = text.substr(0, colon);
    }
    host = std::string(text);
    return true;
}

bool IsHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host)
        if (!(IsIdCharacter(c) || c == '.' || c == ':' || c == '%')) return false;
    return true;
}

}  // namespace

std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error)
{
    BrokerAddress broker;
    std::string_view rest = url;
    if (rest.substr(0, 7) == "mqtt://") {
        rest.remove_prefix(7);
    } else if (rest.substr(0, 8) == "mqtts://") {
        rest.remove_prefix(8);
        broker.tls = true;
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
    const auto dot = host.find('.');
    return CleanMeterId(std::string(host.substr(0, dot)) + "-" + std::string(port));
}

std::string TopicPrefixProblem(std::string_view prefix)
{
    if (prefix.empty()) return "the topic prefix is empty";
    if (prefix.find_first_of("+#") != std::string_view::npos) return "a topic prefix cannot hold + or #";
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
        return "a topic prefix has no empty levels (no leading, trailing or double /)";
    for (const char c : prefix)
        if (static_cast<unsigned char>(c) < 0x20) return "a topic prefix cannot hold control characters";
    return {};
}

std::optional<std::string> ParseListenAddress(std::string_view text, std::string& error)
{
    std::string host;
    std::optional<std::string_view> port;
    if (text.find(':') == std::string_view::npos) {
        port = text;
    } else if (!SplitHostPort(text, host, port) || !port) {
        port.reset();
    }
    const auto number = port ? ParsePort(*port) : std::nullopt;
    if (!number || (!host.empty() && !IsHostName(host))) {
        error = "--metrics must be [ADDRESS:]PORT such as 127.0.0.1:9464, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    if (host.empty()) host = "127.0.0.1";
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(*number);
}

std::string FeedTopic(const FeedSettings& settings, std::string_view name)
{
    return settings.prefix + "/" + settings.meterId + "/" + std::string(name);
}
