/*
 * Checks how the connect and stall limits come out of the request's environment. Without
 * ZEP_CONN_TIMEOUT, both roads allow 60000 ms to connect, while the stall limit is 300000 ms on
 * the socket road and 30000 ms on the managed road. A usable setting replaces both limits on
 * either road, and text without digits or a zero leaves the defaults in place.
 */
#include "request/UpstreamRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(RoadTimeLimits, TheSettingBoundsBothRoadsAndEachRoadHasItsDefaults) {
    struct Case {
        const char* name;
        std::vector<std::u16string> environment;  // besides the service name
        milliseconds connect;
        milliseconds stall;
    };
    const std::u16string plain = u"ZEP_SERVER_ADDRESS=http://maps:8080/";
    // The plain http address alone keeps the socket road. A user name, an https address or
    // ZEP_FORCE_AUTH=TRUE each move the case to the managed road. The "-1" case expects the value
    // that its name describes, read back through both limits.
    const Case cases[] = {
        // A long map render over the socket road must still pass.
        {"socket road without the setting", {plain}, milliseconds(60000), milliseconds(300000)},
        {"managed road for a user name", {plain, u"ZEP_USER_NAME=u"}, milliseconds(60000), milliseconds(30000)},
        {"managed road for HTTPS", {u"ZEP_SERVER_ADDRESS=https://maps/"}, milliseconds(60000), milliseconds(30000)},
        {"managed road for forced authentication",
         {plain, u"ZEP_FORCE_AUTH=TRUE"},
         milliseconds(60000),
         milliseconds(30000)},
        {"the setting on the socket road", {plain, u"ZEP_CONN_TIMEOUT=1500"}, milliseconds(1500), milliseconds(1500)},
        {"the setting on the managed road",
         {plain, u"ZEP_USER_NAME=u", u"ZEP_CONN_TIMEOUT=250"},
         milliseconds(250),
         milliseconds(250)},
        {"a setting without digits is no setting",
         {plain, u"ZEP_CONN_TIMEOUT=abc"},
         milliseconds(60000),
         milliseconds(300000)},
        {"zero is no setting",
         {plain, u"ZEP_USER_NAME=u", u"ZEP_CONN_TIMEOUT=0"},
         milliseconds(60000),
         milliseconds(30000)},
        {"a negative setting is the unsigned number with its bits",
         {plain, u"ZEP_CONN_TIMEOUT=-1"},
         milliseconds(4294967295),
         milliseconds(4294967295)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is copied from the case so that SCRIPT_NAME can be appended to it. Each case
        // then differs only in its listed variables, and the request is handed the block's address
        // rather than a copy.
        EnvironmentBlock environment = c.environment;
        environment.push_back(u"SCRIPT_NAME=/cgi-bin/wms.cgi");
        const GatewayRequest request(GatewaySettings{}, &environment);
        // One call yields both limits, so a setting that reached only one of them would fail on
        // the other expectation.
        const TimeLimits limits = RoadTimeLimits(request);
        EXPECT_EQ(limits.connect, c.connect);
        EXPECT_EQ(limits.stall, c.stall);
    }
}

}  // namespace
