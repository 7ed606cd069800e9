#pragma once
// A diagnostic log in a scratch file for one test: what a run would leave in the
// file is read back whole.
#include "log/DiagnosticLog.h"
#include "platform/Latin1.h"
#include "support/CgiProcess.h"

#include <string>

class ScratchLog {
public:
    ScratchLog() { log_.Open(Latin1ToWide(dir_.File("gateway.log"))); }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    DiagnosticLog& Log() { return log_; }
    std::string Text() {
        log_.Flush();
        return dir_.Read("gateway.log");
    }

private:
    TempDir dir_;
    DiagnosticLog log_;
};
