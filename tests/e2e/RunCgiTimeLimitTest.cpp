// The harness's own promise: a gateway run that hangs fails its test within the
// time limit and shows what the run wrote, instead of holding the suite until
// ctest gives up on it.
#include "support/CgiProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// True once `pid` has ended (gone, or a zombie nobody has reaped yet); waits up to 5 s.
bool Ended(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, name, state;
        if (stat >> pidField >> name >> state && state == "Z") return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(RunCgiTimeLimit, AHangingRunIsKilledWithItsProcessGroupAndReportsWhatItWrote) {
    struct Case {
        const char* name;
        std::string hang;  // the script's last line
    };
    const Case cases[] = {
        {"it keeps its outputs open", "exec /bin/sleep 60"},
        {"it closes its outputs and goes on", "exec /bin/sleep 60 >&- 2>&-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // A helper in the background holds the outputs too, as a child of a hung
        // gateway would.
        dir.Write("hang.cgi",
                  "#!/bin/sh\n"
                  "printf 'Status: 200 OK\\r\\n'\n"
                  "echo half-way >&2\n"
                  "/bin/sleep 60 &\n"
                  "echo $! >'" +
                      dir.File("helper.pid") + "'\n" + c.hang + "\n");
        ASSERT_EQ(chmod(dir.File("hang.cgi").c_str(), 0755), 0);

        const auto start = std::chrono::steady_clock::now();
        try {
            RunCgi(CgiRun{dir.File("hang.cgi"), "", {}, "", ""}, 1s);
            ADD_FAILURE() << "the run was not stopped";
        } catch (const CgiTimeLimitExceeded& stopped) {
            EXPECT_EQ(stopped.partial.output, "Status: 200 OK\r\n");
            EXPECT_EQ(stopped.partial.errors, "half-way\n");
            const std::string message = stopped.what();
            EXPECT_NE(message.find("did not finish within 1000 ms"), std::string::npos) << message;
            EXPECT_NE(message.find("Status: 200 OK\r\n"), std::string::npos) << message;
            EXPECT_NE(message.find("half-way\n"), std::string::npos) << message;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        const std::string helper = dir.Read("helper.pid");
        ASSERT_FALSE(helper.empty());
        EXPECT_TRUE(Ended(std::stoi(helper))) << "the helper in the run's process group is still running";
    }
}

TEST(RunCgiTimeLimit, ARunWithinTheLimitIsUntouched) {
    const TempDir dir;
    dir.Write("quick.cgi", "#!/bin/sh\nprintf 'Status: 204 No Content\\r\\n\\r\\n'\necho note >&2\nexit 3\n");
    ASSERT_EQ(chmod(dir.File("quick.cgi").c_str(), 0755), 0);
    const CgiResult result = RunCgi(CgiRun{dir.File("quick.cgi"), "", {}, "", ""}, 10s);
    EXPECT_EQ(result.output, "Status: 204 No Content\r\n\r\n");
    EXPECT_EQ(result.errors, "note\n");
    EXPECT_EQ(result.exitStatus, 3);
}

}  // namespace
