/*
 * Sets up a throwaway Apache httpd in a fresh temporary folder and runs it as a child process. The
 * constructor works in a fixed order, since each step writes something a later step names:
 * subfolders, test certificates, the echo CGI script, Basic and Digest password files, three
 * ports, then httpd.conf. It then starts apache2 in the foreground and polls until all three ports
 * accept connections. The destructor stops the child through process_ and removes the folder.
 * ErrorLog reads the server's error log, which the constructor also puts into its failure message.
 */
#include "support/ApacheUpstream.h"

#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {
// Folder holding the apache2 module files; each LoadModule line appends "mod_<name>.so" to it.
const char* const kModules = "/usr/lib/apache2/modules/";

// The stream check after writing catches both a failed open and a failed write. Permissions are
// set only after the inner block has closed and flushed the file; chmod's result is not checked.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
    {
        std::ofstream file(path, std::ios::binary);
        file << content;
        if (!file) throw std::runtime_error("cannot write " + path);
    }
    chmod(path.c_str(), mode);
}

// A file that cannot be opened yields an empty string, because the failed stream produces no
// characters.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Collects everything the shell command writes to standard output. It throws when popen fails or
// the command's status is not 0, and the message then names only the command.
std::string CommandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

// Tests whether anything listens on a loopback port by connecting and closing at once. If socket
// fails, connect on -1 fails too, so the result is false.
bool Accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The CGI program: what it was asked with, then the body it received. The body is
// read whole before anything is written: Apache writes the whole body to a CGI
// program before it reads the program's output, so echoing as it comes would fill
// both pipes and stall until Apache's time-out.
const char* const kEchoScript =
    "#!/bin/sh\n"
    "kept=$(mktemp)\n"
    "head -c \"${CONTENT_LENGTH:-0}\" > \"$kept\"\n"
    "printf 'Content-Type: application/octet-stream\\r\\nX-Method: %s\\r\\nX-Auth-Type: %s\\r\\n"
    "X-Remote-User: %s\\r\\nX-Content-Length: %s\\r\\n\\r\\n' \"$REQUEST_METHOD\" \"$AUTH_TYPE\" "
    "\"$REMOTE_USER\" \"$CONTENT_LENGTH\"\n"
    "cat \"$kept\"\n"
    "rm -f \"$kept\"\n";
}  // namespace

ApacheUpstream::ApacheUpstream() {
    // mkdtemp replaces the XXXXXX in place, hence the mutable buffer. It creates the folder with
    // mode 0700, which the chmod below widens.
    std::string pattern = (std::filesystem::temp_directory_path() / "ogc-apache-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    chmod(folder_.c_str(), 0755);
    for (const char* sub : {"/run", "/logs", "/conf", "/cgi-bin", "/htdocs", "/tls"})
        std::filesystem::create_directory(folder_ + sub);
    // Certificates are made in the tls subfolder; their file paths go into the two TLS virtual
    // hosts below.
    certificates_ = MakeTestCertificates(folder_ + "/tls");

    WriteFile(folder_ + "/cgi-bin/echo.cgi", kEchoScript, 0755);
    // -c creates the password file anew and -b takes the password from the command line. The
    // single quotes keep the password's space and colon inside one argument. A non-zero exit
    // throws.
    CommandOutput("htpasswd -b -c '" + folder_ + "/conf/basic.passwd' '" + kUser + "' '" + kPassword + "' 2>/dev/null");
    // htdigest only reads the password from a terminal; its line is user:realm:MD5(user:realm:password).
    const std::string digestInput = std::string(kUser) + ":" + kRealm + ":" + kPassword;
    WriteFile(folder_ + "/conf/digest.input", digestInput);
    // With -r, openssl prints the hash first and then the file name, so the first 32 characters
    // are the hex MD5 digest.
    const std::string md5 = CommandOutput("openssl dgst -md5 -r '" + folder_ + "/conf/digest.input'").substr(0, 32);
    WriteFile(folder_ + "/conf/digest.passwd", std::string(kUser) + ":" + kRealm + ":" + md5 + "\n");

    // Each of the three ports gets its own Listen line, and the constructor only returns once all
    // three accept connections.
    plainPort_ = RefusedPort();
    tlsPort_ = RefusedPort();
    otherNamePort_ = RefusedPort();
    const std::string& d = folder_;
    std::string config = "ServerRoot " + d +
                         "\n"
                         "DefaultRuntimeDir " +
                         d +
                         "/run\n"
                         "PidFile " +
                         d +
                         "/run/httpd.pid\n"
                         "ServerName 127.0.0.1\n"
                         "User www-data\nGroup www-data\n"
                         "ErrorLog " +
                         d +
                         "/logs/error.log\n"
                         "LogLevel warn\n"
                         "Timeout 20\n"
                         "Listen 127.0.0.1:" +
                         std::to_string(plainPort_) +
                         "\n"
                         "Listen 127.0.0.1:" +
                         std::to_string(tlsPort_) +
                         "\n"
                         "Listen 127.0.0.1:" +
                         std::to_string(otherNamePort_) + "\n";
    // For example, "ssl" becomes "LoadModule ssl_module /usr/lib/apache2/modules/mod_ssl.so".
    // socache_shmcb backs the SSLSessionCache set below.
    for (const char* module : {"mpm_event", "cgid", "alias", "authz_core", "authn_core", "authn_file", "authz_user",
                               "auth_basic", "auth_digest", "ssl", "socache_shmcb"})
        config += std::string("LoadModule ") + module + "_module " + kModules + "mod_" + module + ".so\n";
    // The socket for mod_cgid goes in run. ScriptAliasMatch sends exactly /open, /basic or /digest
    // followed by /Tessarant/9.1/Services/OGC/WMS to echo.cgi; the dot is escaped, so only a
    // literal dot matches. The first path segment then selects the Location block, and with it the
    // authentication. Only the second and third ports get TLS, each from its own virtual host with
    // its own certificate.
    config += "ScriptSock " + d +
              "/run/cgisock\n"
              "SSLSessionCache shmcb:" +
              d +
              "/run/ssl_scache(512000)\n"
              "DocumentRoot " +
              d +
              "/htdocs\n"
              "ScriptAliasMatch \"^/(open|basic|digest)/Tessarant/9\\.1/Services/OGC/WMS$\" \"" +
              d +
              "/cgi-bin/echo.cgi\"\n"
              "<Directory " +
              d +
              "/cgi-bin>\n Require all granted\n</Directory>\n"
              "<Location /basic/>\n AuthType Basic\n AuthName \"" +
              kRealm +
              "\"\n AuthBasicProvider file\n"
              " AuthUserFile " +
              d +
              "/conf/basic.passwd\n Require valid-user\n</Location>\n"
              "<Location /digest/>\n AuthType Digest\n AuthName \"" +
              kRealm +
              "\"\n AuthDigestDomain /digest/\n"
              " AuthDigestProvider file\n AuthUserFile " +
              d +
              "/conf/digest.passwd\n Require valid-user\n</Location>\n"
              "<VirtualHost 127.0.0.1:" +
              std::to_string(tlsPort_) +
              ">\n ServerName 127.0.0.1\n SSLEngine on\n"
              " SSLCertificateFile " +
              certificates_.serverCertificate +
              "\n"
              " SSLCertificateKeyFile " +
              certificates_.serverKey +
              "\n</VirtualHost>\n"
              "<VirtualHost 127.0.0.1:" +
              std::to_string(otherNamePort_) +
              ">\n ServerName elsewhere.invalid\n SSLEngine on\n"
              " SSLCertificateFile " +
              certificates_.otherNameCertificate +
              "\n"
              " SSLCertificateKeyFile " +
              certificates_.otherNameKey + "\n</VirtualHost>\n";
    WriteFile(d + "/conf/httpd.conf", config);

    // Its own output goes to a file: a daemon left behind by a killed test run must
    // not hold the test's pipes open.
    const int output = open((d + "/logs/output.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) throw std::runtime_error("cannot open Apache's output file");
    // The same descriptor serves as Apache's standard output and standard error. -DFOREGROUND
    // keeps apache2 from detaching, so the child handle stays tied to the running server.
    process_.emplace(std::vector<std::string>{"/usr/sbin/apache2", "-f", d + "/conf/httpd.conf", "-DFOREGROUND"},
                     output, output);
    // This process's own copy of the log descriptor is no longer needed once it has been handed
    // over.
    close(output);
    // Polls every 20 ms for up to 15 s. If Apache exits or the deadline passes first, the
    // constructor stops it, removes the folder and throws.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!(Accepts(plainPort_) && Accepts(tlsPort_) && Accepts(otherNamePort_))) {
        if (process_->HasExited() || std::chrono::steady_clock::now() > deadline) {
            // The log is read before remove_all deletes it.
            const std::string log = ErrorLog();
            process_.reset();
            std::filesystem::remove_all(folder_);
            throw std::runtime_error("Apache did not come up:\n" + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ApacheUpstream::~ApacheUpstream() {
    // The server is stopped before its folder is removed. Removal errors are ignored, so the
    // destructor never throws.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string ApacheUpstream::ErrorLog() const { return ReadFile(folder_ + "/logs/error.log"); }
