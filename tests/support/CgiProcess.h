#pragma once
// Runs the built gateway as a web server would: a crafted environment (nothing
// inherited), argv[0] of our choice, the request body on standard input.
#include <chrono>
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
};

struct CgiResult {
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error
    int exitStatus = -1; // -1 when killed by a signal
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
