#pragma once
// The optional diagnostic log: one process-wide slot, filled only while the
// settings file is read. Records are gathered in memory and written when the run
// ends; the file is opened 0640 and held with an exclusive lock, so a run that
// cannot get the lock logs nothing and records of two runs never interleave.
#include "platform/Environment.h"

#include <string>
#include <string_view>

struct GatewaySettings;

void OpenDiagnosticLog(std::u16string_view path);
bool LogIsOpen();
// Appends already formatted text, one byte per unit by the Latin-1 rule. Does
// nothing when no log is open.
void LogWrite(std::u16string_view text);
// Writes what the run has logged to the file. Called once when the run ends.
void FlushDiagnosticLog();

// Credentials never reach the log in the clear. Authorization and
// Proxy-Authorization keep their scheme ("Basic *****"); Cookie and other secrets
// become "*****".
std::u16string MaskedHeaderValue(std::u16string_view name, std::u16string_view value);
// A header block ("Name: value\r\n"...) with every credential line masked.
std::u16string MaskedHeaderBlock(std::u16string_view block);

// The start-of-run record, then the environment record when the settings ask for it.
void LogStartOfRun(const EnvironmentBlock* environment, const GatewaySettings& settings);
// "\r\nReceived error from Tessarant:\r\n" + text + "\r\n"
void LogReceivedError(std::u16string_view errorText);

// Tests: forget the slot and any gathered records (the file stays as written).
void ResetDiagnosticLogForTest();
