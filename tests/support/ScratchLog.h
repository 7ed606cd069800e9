#pragma once
// A diagnostic log in a scratch file, open in the process-wide slot for one test:
// what a run would leave in the file is read back whole.
#include "gateway/DiagnosticLog.h"
#include "platform/Latin1.h"
#include "support/CgiProcess.h"

#include <string>

class ScratchLog {
public:
    ScratchLog() { OpenDiagnosticLog(Latin1ToWide(dir_.File("gateway.log"))); }
    ~ScratchLog() { ResetDiagnosticLogForTest(); }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    std::string Text() {
        FlushDiagnosticLog();
        return dir_.Read("gateway.log");
    }

private:
    TempDir dir_;
};
