#pragma once
// Shared by the fuzz targets: a failed invariant stops the run with a message
// (libFuzzer then saves the input), and a deterministic source of split points,
// seeded from the input, so a saved input replays exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, what)                                                          \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, what); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

class SplitPoints {
public:
    explicit SplitPoints(std::string_view input) {
        // FNV-1a: any input byte changes every later split.
        state_ = 1469598103934665603ull;
        for (const char c : input)
            state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    // A length from 1 to `limit`, short lengths far more often than long ones; 0
    // when `limit` is 0.
    std::size_t Next(std::size_t limit) {
        if (limit == 0) return 0;
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t draw = state_ >> 33;
        const std::size_t cap = (draw & 3) == 0 ? limit : std::min<std::size_t>(limit, 8);
        return 1 + static_cast<std::size_t>((draw >> 2) % cap);
    }

private:
    std::uint64_t state_;
};

// The environment as /proc/<pid>/environ holds it: entries ended by NUL. An empty
// entry ends the environment; the bytes after it are returned in `rest`. Entries
// are bytes, widened by the Latin-1 rule as the gateway reads its own environment.
inline std::vector<std::string> SplitEnvironment(std::string_view input, std::string_view& rest) {
    std::vector<std::string> entries;
    while (!input.empty()) {
        const std::size_t end = input.find('\0');
        const std::string_view entry = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (entry.empty()) break;
        entries.emplace_back(entry);
    }
    rest = input;
    return entries;
}

inline bool HoldsAnyOf(std::u16string_view text, std::u16string_view units) {
    return text.find_first_of(units) != std::u16string_view::npos;
}
// CR, LF and NUL: what would end or cut a line of the request head.
inline bool HoldsLineBreakOrNul(std::u16string_view text) {
    return HoldsAnyOf(text, std::u16string_view(u"\r\n\0", 3));
}

// RFC 9110, section 5.6.2: a token, which every field name is.
inline bool IsToken(std::u16string_view text) {
    constexpr std::u16string_view kSymbols = u"!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               kSymbols.find(c) != std::u16string_view::npos;
    });
}

inline bool SameFieldName(std::u16string_view a, std::u16string_view b) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The field names a Connection value lists (RFC 9110, section 7.6.1): the
// comma-separated elements, optional white space around them, that are tokens.
inline std::vector<std::u16string> ConnectionOptions(std::u16string_view value) {
    std::vector<std::u16string> names;
    while (true) {
        const std::size_t comma = value.find(u',');
        std::u16string_view element = value.substr(0, comma);
        while (!element.empty() && (element.front() == u' ' || element.front() == u'\t'))
            element.remove_prefix(1);
        while (!element.empty() && (element.back() == u' ' || element.back() == u'\t'))
            element.remove_suffix(1);
        if (IsToken(element) && !SameFieldName(element, u"close")) names.emplace_back(element);
        if (comma == std::u16string_view::npos) return names;
        value.remove_prefix(comma + 1);
    }
}

// The lines of a block in which every line ends with CR LF; false when the block
// does not end with one or a line holds another CR, LF or NUL.
inline bool SplitCrLfLines(std::u16string_view block, std::vector<std::u16string_view>& lines) {
    lines.clear();
    while (!block.empty()) {
        const std::size_t end = block.find(u"\r\n");
        if (end == std::u16string_view::npos) return false;
        const std::u16string_view line = block.substr(0, end);
        if (HoldsLineBreakOrNul(line)) return false;
        lines.push_back(line);
        block.remove_prefix(end + 2);
    }
    return true;
}

// The environment a CGI host can hand over, from any entries. Header variables are
// named from field names, which hold no character but letters, digits and "-"
// (RFC 9110, section 5.1): a host maps each header to HTTP_ and upper-case letters,
// digits and "_". What the host takes from its own configuration or from the
// request line it has parsed (SERVER_NAME, SCRIPT_NAME, HTTPS...) holds no line
// break. Everything a client controls, and the gateway's own settings, stay as
// the input has them: the gateway must cope with those itself.
inline std::u16string HostEntry(std::string_view entry) {
    std::u16string wide(entry.size(), u'\0');
    std::transform(entry.begin(), entry.end(), wide.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    const std::size_t equals = wide.find(u'=');
    const std::u16string_view name = std::u16string_view(wide).substr(0, equals);
    if (name.starts_with(u"HTTP_")) {
        for (std::size_t i = 5; i < name.size(); ++i) {
            char16_t& c = wide[i];
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 32);
            else if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
                c = u'_';
        }
        return wide;
    }
    constexpr std::u16string_view kClientOrSettings[] = {u"REQUEST_METHOD", u"QUERY_STRING", u"CONTENT_TYPE",
                                                         u"CONTENT_LENGTH"};
    const bool clientOrSettings =
        name.starts_with(u"ZEP_") ||
        std::find(std::begin(kClientOrSettings), std::end(kClientOrSettings), name) != std::end(kClientOrSettings);
    if (!clientOrSettings)
        std::replace_if(
            wide.begin(), wide.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
    return wide;
}

inline std::vector<std::u16string> HostEnvironment(const std::vector<std::string>& entries) {
    std::vector<std::u16string> environment;
    for (const std::string& entry : entries)
        environment.push_back(HostEntry(entry));
    return environment;
}
