/*
 * Checks NeedsSystemResolver, which gets a host name together with the text of nsswitch.conf and
 * of /etc/hosts. The table expects true in one case only: an uncommented hosts line that names a
 * source besides files and dns, and a host that is no IP address and is not listed in the hosts
 * text in any letter case. An empty nsswitch text gives false.
 */
#include "platform/NameService.h"

#include <gtest/gtest.h>

namespace {

TEST(NameService, OnlyNamesThatOnlyOtherModulesCouldFindNeedTheSystemResolver) {
    const std::string debianServer = "passwd: files\nhosts:          files dns\nnetworks: files\n";
    const std::string withMdns = "hosts: files mdns4_minimal [NOTFOUND=return] dns myhostname # avahi\n";
    // Only the uncommented line counts, and it lists nothing but files and dns.
    const std::string commentedOut = "#hosts: files ldap\nhosts: files dns\n";
    // Names are the columns after the address, so maps.internal and Maps both match, while the
    // address column itself never does.
    const std::string hosts = "127.0.0.1 localhost\n192.0.2.7 maps.internal Maps # the map server\n";
    const struct {
        const char* name;
        std::string host;
        std::string nsswitch;
        bool expected;
    } cases[] = {
        {"files and dns only", "maps.example.com", debianServer, false},
        {"another source and a name not in /etc/hosts", "maps.example.com", withMdns, true},
        {"another source but the name is in /etc/hosts", "maps.internal", withMdns, false},
        {"names in /etc/hosts compare without letter case", "MAPS", withMdns, false},
        {"the address column is no name", "192.0.2.7", withMdns, false},
        {"an IPv4 address is never looked up", "198.51.100.4", withMdns, false},
        {"an IPv6 address is never looked up", "2001:db8::1", withMdns, false},
        {"a commented-out hosts line does not count", "maps.example.com", commentedOut, false},
        {"a hosts line of another database does not count", "maps.example.com", "networks: files ldap\n", false},
        {"no nsswitch.conf: glibc's own default", "maps.example.com", "", false},
    };
    // Each row's name is streamed into the failure message, so a failing row identifies itself.
    for (const auto& c : cases)
        EXPECT_EQ(NeedsSystemResolver(c.host, c.nsswitch, hosts), c.expected) << c.name;
}

}  // namespace
