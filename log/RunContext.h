#pragma once
// What one run writes to: the CGI response and the diagnostic log. main owns
// both and hands them down; a test builds its own.
#include "log/DiagnosticLog.h"
#include "platform/Output.h"

struct RunContext {
    Output& output;
    DiagnosticLog& log;
};
