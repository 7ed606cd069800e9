#pragma once
// The optional diagnostic log: one slot per run. Records are gathered in memory
// and written before the body is copied and when the run ends; the file is
// opened 0640 and held with an exclusive lock, so a run that cannot get the lock
// logs nothing and records of two runs never interleave.
#include "platform/Environment.h"

#include <string>
#include <string_view>
#include <vector>

class DiagnosticLog {
public:
    // How a log shares its file with other writers.
    enum class Locking {
        // One CGI run holds the file for its lifetime, or goes without a log.
        HeldForTheRun,
        // A persistent program's request waits for the file, writes its records in
        // one piece and lets go: its workers write one request after another, and
        // none is dropped.
        TakenPerWrite,
    };

    DiagnosticLog() = default;
    explicit DiagnosticLog(Locking locking) : locking_(locking) {}
    ~DiagnosticLog();  // releases every file (and its lock) this run opened
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Points the slot at `path`: the last call wins. Files named by earlier calls
    // stay open and locked until the log is destroyed, but are not written.
    void Open(std::u16string_view path);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends already formatted text, one byte per unit by the Latin-1 rule. Does
    // nothing when no log is open.
    void Write(std::u16string_view text);
    // Writes what the run has logged so far to the file: before the body is
    // copied, and when the run ends.
    void Flush();

private:
    int AlreadyHeld(int fd) const;

    Locking locking_ = Locking::HeldForTheRun;
    int fd_ = -1;
    std::vector<int> opened_;
    std::string pending_;
};

// Credentials never reach the log in the clear. Authorization and
// Proxy-Authorization keep their scheme ("Basic *****"); Cookie and other secrets
// become "*****".
std::u16string MaskedHeaderValue(std::u16string_view name, std::u16string_view value);
// A header block ("Name: value\r\n"...) with every credential line masked.
std::u16string MaskedHeaderBlock(std::u16string_view block);
// A server's header line with a Set-Cookie value masked ("Set-Cookie: *****"), as
// the client's Cookie is.
std::u16string MaskedResponseHeaderLine(std::u16string_view line);
// A server address with its user information ("user:password@") replaced by
// "*****", also in an address that does not parse: the gateway never uses it, and
// no client or log reader may see it.
std::u16string MaskedUserInformation(std::u16string_view address);

// The start-of-run record, then, with `logEnvironment`, the environment record.
// The client's credential headers are always masked there, and so is every
// variable named in `secretVariables`; the variables in `addressVariables` show
// without their user information.
void LogStartOfRun(DiagnosticLog& log, const EnvironmentBlock* environment, bool logEnvironment,
                   const std::vector<std::u16string>& secretVariables,
                   const std::vector<std::u16string>& addressVariables = {});
// "\r\nReceived error from Tessarant:\r\n" + text + "\r\n"
void LogReceivedError(DiagnosticLog& log, std::u16string_view errorText);
