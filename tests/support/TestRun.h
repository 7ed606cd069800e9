#pragma once
// One run's context for tests that call a floor directly: the response is
// collected in memory, and the log is a given one or none.
#include "log/RunContext.h"

#include <string>

class TestRun {
public:
    TestRun() = default;
    explicit TestRun(DiagnosticLog& log) : log_(&log) {}
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    RunContext Context() { return RunContext{output_, log_ ? *log_ : noLog_}; }
    // Everything written so far, pending text included.
    std::string Written() {
        output_.Flush();
        return written_;
    }

private:
    std::string written_;
    Output output_{&written_};
    DiagnosticLog noLog_;
    DiagnosticLog* log_ = nullptr;
};
