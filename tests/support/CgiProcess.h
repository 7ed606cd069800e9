#pragma once
// Runs the built gateway as a web server would: a crafted environment (nothing
// inherited), argv[0] of our choice, the request body on standard input.
#include <string>
#include <vector>

struct CgiRun {
    std::string program;                   // the file executed; the built ogc-cgi when empty
    std::string argv0;                     // argv[0]; `program` when empty
    std::vector<std::string> environment;  // "NAME=value" entries, in this order
    std::string input;                     // standard input, closed after it
    std::string workingDirectory;          // unchanged when empty
};

struct CgiResult {
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error
    int exitStatus = -1; // -1 when killed by a signal
};

CgiResult RunCgi(const CgiRun& run);

// The binary under test.
std::string GatewayBinary();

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
