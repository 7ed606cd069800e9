#include "platform/NameService.h"

#include "platform/Files.h"
#include "platform/TextRules.h"

#include <arpa/inet.h>

namespace {
bool IsAddress(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Calls `word` for each white-space separated word of each line, `lineEnd` after
// each line; text from "#" to the line end is a comment.
template <class Word, class LineEnd>
void ForEachWord(std::string_view text, Word word, LineEnd lineEnd) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        for (std::size_t at = 0; at < line.size();) {
            while (at < line.size() && IsCWhiteSpace(line[at]))
                ++at;
            std::size_t stop = at;
            while (stop < line.size() && !IsCWhiteSpace(line[stop]))
                ++stop;
            if (stop > at) word(line.substr(at, stop - at));
            at = stop;
        }
        lineEnd();
    }
}

bool ListsOtherSources(std::string_view nsswitchConf) {
    bool inHosts = false, atLineStart = true, other = false;
    ForEachWord(
        nsswitchConf,
        [&](std::string_view word) {
            if (atLineStart)
                inHosts = word == "hosts:";
            else if (inHosts && !word.starts_with('[') && word != "files" && word != "dns")
                other = true;
            atLineStart = false;
        },
        [&] { atLineStart = true, inHosts = false; });
    return other;
}

bool ListedInHosts(std::string_view host, std::string_view hostsFile) {
    bool listed = false, atLineStart = true;
    ForEachWord(
        hostsFile,
        [&](std::string_view word) {
            // The first word is the address; the names follow, in any letter case.
            if (!atLineStart && EqualsIgnoringAsciiCase(word, host)) listed = true;
            atLineStart = false;
        },
        [&] { atLineStart = true; });
    return listed;
}
}  // namespace

bool NeedsSystemResolver(std::string_view host, std::string_view nsswitchConf, std::string_view hostsFile) {
    if (host.empty() || IsAddress(std::string(host))) return false;
    return ListsOtherSources(nsswitchConf) && !ListedInHosts(host, hostsFile);
}

bool NeedsSystemResolver(const std::string& host) {
    if (host.empty() || IsAddress(host)) return false;
    // Every run of the front asks this: /etc/hosts is read only when another source
    // is listed at all, which on a server is rare.
    if (!ListsOtherSources(ReadWholeFile("/etc/nsswitch.conf"))) return false;
    return !ListedInHosts(host, ReadWholeFile("/etc/hosts"));
}
