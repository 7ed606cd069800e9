#pragma once
// A program linked statically against glibc resolves names from /etc/hosts and
// DNS only: it cannot load the system's other name-service modules (mdns,
// resolve, ldap...). The front asks this before it resolves a server name itself.
#include <string>
#include <string_view>

// True when the `hosts:` line of `nsswitchConf` (the file's text) names a source
// other than files and dns, `host` is a name (not an IP address) and `hostsFile`
// (the text of /etc/hosts) does not list it: only the system's own modules could
// find it then.
bool NeedsSystemResolver(std::string_view host, std::string_view nsswitchConf, std::string_view hostsFile);

// The same over the real /etc/nsswitch.conf and /etc/hosts.
bool NeedsSystemResolver(const std::string& host);
