/*
 * Loads an INI file into memory once, answers typed reads from that copy and writes the copy back
 * in one go. The constructor passes lines through Trimmed, PlainName, UnescapeValue and ValidUtf8
 * before Store::Set keeps them. Values stay text: the getters convert on each call and fall back
 * to the caller's default. The setters change only the Store, so nothing reaches the disk before
 * UpdateFile. That method writes values through EscapeValue, the counterpart of UnescapeValue, so
 * a change to the notation must be made in both. Comment lines are not stored, and a save
 * therefore drops them.
 */
#include "platform/rtl/ini_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/save_file.h"
#include "platform/rtl/textfile.h"

// The sections in file order, each with its keys in file order.
struct TMemIniFile::Store {
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<Section> sections;

    // Matches the exact name, letter case included. The pointer goes into the vector, so adding a
    // section can make it stale.
    Section* Find(std::string_view name)
    {
        const auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
        return it == sections.end() ? nullptr : &*it;
    }
    // Null means the section or key is absent, which the getters turn into their default; a key
    // with an empty value is found. The pointer must not be kept across a Set.
    const std::string* Value(std::string_view section, std::string_view key)
    {
        Section* s = Find(section);
        if (!s) return nullptr;
        for (const auto& [k, v] : s->values)
            if (k == key) return &v;
        return nullptr;
    }
    // Replaces a known key where it stands, so file order survives and the last of several
    // duplicates wins: a=1, b=2, a=3 is kept as a=3, b=2.
    void Set(const std::string& section, const std::string& key, std::string value)
    {
        Section* s = Find(section);
        if (!s) s = &sections.emplace_back(Section{section, {}});
        for (auto& [k, v] : s->values) {
            if (k == key) {
                v = std::move(value);
                return;
            }
        }
        s->values.emplace_back(key, std::move(value));
    }
};

namespace {

// Most lines the read takes: a line is at least a letter, "=" and a line end.
constexpr std::size_t kMaxLines = IniReadLimit / 3;

// Keys and section names are plain: letters, digits, "_", "-", "." and spaces inside. Anything
// else (a byte of junk, an escape of one) is not a setting of ours or of anyone's.
bool PlainName(std::string_view name)
{
    // The empty name is refused as well, which drops a line such as "=5".
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == ' ';
    });
}

bool ValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        unsigned code = c;
        if (c < 0x80) more = 0;
        else if ((c & 0xE0) == 0xC0) more = 1, code = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0) more = 2, code = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0) more = 3, code = c & 0x07u;
        else return false;
        // The sequence is cut off by the end of the text; this also keeps the loop below within
        // bounds.
        if (i + more >= text.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then
            // 0x20AC.
            code = (code << 6) | (b & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past Unicode are not text.
        static constexpr unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by the number of continuation bytes: C0 80 decodes to 0, below the
        // 0x80 that two bytes must reach, and is refused.
        if (code < kLeast[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += more + 1;
    }
    return true;
}

// Writes three bytes at most, so code must not exceed 0xFFFF; the four-digit limit in
// UnescapeValue ensures that. For example, 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value as written after "=": blanks around it dropped, "..." keeps blanks and ; and , inside,
// backslash escapes (\" \\ \n \t \xHHHH...), a ; outside quotes starts a comment, a leading "@@"
// stands for "@". The same notation as the INI files of the settings library this replaces.
std::string UnescapeValue(std::string_view raw)
{
    std::string out;
    // Blanks are appended at once but counted only when text follows: for "ab  ; note" out grows
    // to four characters while kept stays 2, and the final resize leaves "ab".
    std::size_t kept = 0;  // out's length up to the last character that is not a trailing blank
    bool quoted = false;
    // A value of blanks alone gives npos, so the loop is skipped and the result is empty.
    std::size_t i = raw.find_first_not_of(" \t");
    for (; i != std::string_view::npos && i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            // Blanks before a quote mark now count as part of the value, even if the quotes hold
            // nothing.
            kept = out.size();
            continue;
        }
        if (!quoted && c == ';') break;
        // A backslash that ends the line has nothing to escape and is kept as an ordinary
        // character.
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                unsigned code = 0;
                int digits = 0;
                while (digits < 4 && i + 1 < raw.size() && HexDigit(raw[i + 1]) >= 0) {
                    code = code * 16 + static_cast<unsigned>(HexDigit(raw[++i]));
                    ++digits;
                }
                // A surrogate encoded as UTF-8 would fail ValidUtf8 and cost the whole key; the
                // replacement character keeps the rest of the value.
                if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
                AppendUtf8(out, code);
                break;
            }
            default: out += e; break;
            }
            // What an escape produced is never trimmed, so a final \t survives.
            kept = out.size();
            continue;
        }
        out += c;
        if (quoted || (c != ' ' && c != '\t')) kept = out.size();
    }
    out.resize(kept);
    // Tested on the decoded text, so it also works inside quotes: "@@a;b" in quotes gives @a;b.
    if (out.rfind("@@", 0) == 0) out.erase(0, 1);
    return out;
}

std::string EscapeValue(const std::string& value)
{
    std::string out;
    // Only spaces are tested at the ends, because a tab is written as \t and needs no quotes to
    // survive.
    bool quotes = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    if (!value.empty() && value.front() == '@') out += '@';
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                // The reader takes up to four hex digits, so all four are written: byte 1 followed
                // by "a" becomes \x0001a, whereas \x1a would read back as one character.
                out += "\\x00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                // An unquoted ; would start a comment on the next load and cut the value there.
                if (c == ';' || c == ',' || c == '=') quotes = true;
                out += c;
            }
        }
    }
    return quotes ? "\"" + out + "\"" : out;
}

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

TMemIniFile::TMemIniFile(const std::string& fileName) : fileName_(fileName), store_(std::make_unique<Store>())
{
    TextLines lines;
    try {
        lines = ReadTextLines(fileName, kMaxLines, IniLineLimit, IniReadLimit);
    } catch (const EFOpenError&) {
        return;  // missing, unreadable or not a regular file: defaults
    }
    // Keys before any section belong to the general one, as the settings library had it.
    std::string section = "General";
    for (const auto& line : lines) {
        if (!line) continue;
        const std::string text = Trimmed(*line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[') {
            // A lone "[" does not end in "]", so size() - 2 cannot wrap below zero here.
            const std::string name = text.back() == ']' ? Trimmed(std::string_view(text).substr(1, text.size() - 2)) : "";
            // A damaged header: its keys go nowhere rather than into the section before it.
            section = PlainName(name) ? name : std::string();
            continue;
        }
        // The first "=" divides the line, so a value may contain more of them. An empty section
        // means a damaged header came before, and its keys are skipped.
        const auto equals = text.find('=');
        if (equals == std::string::npos || section.empty()) continue;
        const std::string key = Trimmed(std::string_view(text).substr(0, equals));
        const std::string value = UnescapeValue(std::string_view(text).substr(equals + 1));
        // The value is checked after unescaping, so the test covers the text that the getters will
        // return.
        if (!PlainName(key) || !ValidUtf8(value)) continue;
        store_->Set(section, key, value);
    }
}

// Defined here because unique_ptr can delete a Store only where its type is complete.
TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const
{
    const std::string* value = store_->Value(section, ident);
    return value ? *value : def;
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const
{
    const std::string* value = store_->Value(section, ident);
    if (!value) return def;
    const std::string text = Trimmed(*value);
    // from_chars does not accept a leading "+", so it is stepped over.
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    int number = 0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
    // The whole text must be a number that fits an int: "12ab" stops early and "99999999999" is
    // out of range, so both give def.
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? number : def;
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const
{
    const std::string* value = store_->Value(section, ident);
    if (!value) return def;
    // Letter case and outer blanks do not matter, but other words do: "yes" gives def, not true.
    const std::string text = Lower(Trimmed(*value));
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    store_->Set(section, ident, value);
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    store_->Set(section, ident, std::to_string(value));
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    store_->Set(section, ident, value ? "true" : "false");
}

std::string TMemIniFile::UpdateFile()
{
    std::string data;
    for (const Store::Section& section : store_->sections) {
        if (section.values.empty()) continue;
        if (!data.empty()) data += '\n';
        data += "[" + section.name + "]\n";
        for (const auto& [key, value] : section.values) data += key + "=" + EscapeValue(value) + "\n";
    }
    // The name is resolved again at each save, so an existing file spelled in another letter case
    // is replaced, not duplicated.
    return SaveFile(ResolvePath(fileName_), data);
}
