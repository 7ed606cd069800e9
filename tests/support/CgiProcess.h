#pragma once
// Runs the built gateway as a web server would: a crafted environment (nothing
// inherited), argv[0] of our choice, the request body on standard input.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct CgiRun {
    std::string program;                   // the file executed; the built ogc-cgi when empty
    std::string argv0;                     // argv[0]; `program` when empty
    std::vector<std::string> environment;  // "NAME=value" entries, in this order
    std::string input;                     // standard input, closed after it
    std::string workingDirectory;          // unchanged when empty
    std::vector<std::string> arguments;    // argv[1]...: a web server passes an indexed query's words

    // How the web server's side behaves; the defaults are a prompt, blocking host.
    bool nonBlocking = false;                                  // standard input and output are pipes in O_NONBLOCK mode
    std::size_t readPiece = 65536;                             // standard output is read this many bytes at a time,
    std::chrono::microseconds readPause{0};                    // with this pause after each read
    std::size_t inputPiece = 65536;                            // standard input is written this many bytes at a time,
    std::chrono::microseconds inputPause{0};                   // with this pause after each write
    std::optional<std::size_t> pauseReadingAt = std::nullopt;  // once this many bytes are read, reading stops
    std::chrono::milliseconds pauseReadingFor{0};              // for this long (a client that stalls)
    std::optional<std::size_t> closeOutputAfter =
        std::nullopt;                        // the reader of standard output leaves after this many bytes
    std::chrono::milliseconds killAfter{0};  // a run still going then is killed (0: never)
    // Runs the program under GNU time for a true peak RSS (argv[0] is then the
    // program): a forked child's own figure starts from the test process's size.
    bool measurePeakRss = false;
};

struct CgiResult {
    std::string output;                              // standard output, byte for byte
    std::string errors;                              // standard error
    int exitStatus = -1;                             // -1 when killed by a signal
    long peakRssKiB = 0;                             // the gateway's maximum resident set size, with measurePeakRss
    std::chrono::milliseconds runTime{0};            // from start to exit
    std::chrono::milliseconds afterOutputClosed{0};  // from closeOutputAfter taking effect to exit
};

// Far above the time limits of any run the tests make, far below ctest's 300 s: a
// run that hangs fails its own test at once instead of holding up the suite.
inline constexpr std::chrono::milliseconds kCgiTimeLimit{20000};

// Thrown by RunCgi when the process has not finished within the time limit; it has
// been killed with its process group. what() shows what it wrote until then.
class CgiTimeLimitExceeded : public std::runtime_error {
public:
    CgiTimeLimitExceeded(const std::string& program, std::chrono::milliseconds timeLimit, CgiResult partial);
    CgiResult partial;  // standard output and standard error until it was killed
};

// Runs the process in a process group of its own (whatever it starts goes with it
// when it is killed) and waits for it to end, at most `timeLimit`.
CgiResult RunCgi(const CgiRun& run, std::chrono::milliseconds timeLimit = kCgiTimeLimit);

// The binary under test.
std::string GatewayBinary();
// The whole gateway, which the binary under test starts beside itself.
std::string CompanionBinary();

// A scratch folder removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;  // empty when missing

private:
    std::string path_;
};
