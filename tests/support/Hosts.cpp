/*
 * Starts a real web server for the tests from its shipped recipe, inside a scratch folder. The
 * gateway front and its companion are copied into lib/, and each hosted service name becomes a
 * symlink in cgi-bin/ to the copied front. A service can get a settings file made from
 * deploy/wms.ini.example, differing only in the map server address. tools/serve-recipe is then
 * launched on a free loopback port, and the constructor waits until that port accepts connections.
 * Logs gathers serve-recipe's output and every file under logs/, so start failures can be reported
 * with them.
 */
#include "support/Hosts.h"

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Applies to each start attempt on its own.
constexpr auto kStartLimit = std::chrono::seconds(20);
// The line must appear verbatim in the example, or SettingsFile throws. This keeps the shipped
// example and the tests in step.
constexpr const char* kRecipeServerLine = "ZEP_SERVER_ADDRESS=http://127.0.0.1:8080/";

std::string ServerAddress(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The example an administrator copies, with only the map server's address changed.
std::string SettingsFile(const std::string& sourceDir, std::uint16_t serverPort) {
    std::string text = ReadWhole(fs::path(sourceDir) / "deploy" / "wms.ini.example");
    // Only the first occurrence is replaced.
    const std::size_t line = text.find(kRecipeServerLine);
    if (line == std::string::npos)
        throw std::runtime_error(std::string("deploy/wms.ini.example no longer holds ") + kRecipeServerLine);
    text.replace(line, std::string_view(kRecipeServerLine).size(), "ZEP_SERVER_ADDRESS=" + ServerAddress(serverPort));
    return text;
}
}  // namespace

const char* HostName(WebHost host) {
    switch (host) {
        case WebHost::Apache: return "apache";
        case WebHost::Nginx: return "nginx";
        case WebHost::Lighttpd: return "lighttpd";
        case WebHost::ApacheFastCgi: return "apache-fastcgi";
        case WebHost::NginxFastCgi: return "nginx-fastcgi";
        case WebHost::LighttpdFastCgi: return "lighttpd-fastcgi";
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}

RecipeHost::RecipeHost(WebHost host, const std::string& sourceDir, std::uint16_t recipeServerPort,
                       const std::vector<HostedProgram>& programs, const std::string& fastcgiOptions) {
    // The build tree may be closed to www-data, whom the host runs the programs as:
    // the front and the whole gateway are copied in side by side, as the package
    // installs them, and each service name is a symlink to the front.
    const fs::path cgiBin = fs::path(dir_.Path()) / "cgi-bin";
    const fs::path installed = fs::path(dir_.Path()) / "lib";
    fs::create_directory(cgiBin);
    fs::create_directory(installed);
    const fs::path front = fs::path(GatewayBinary());
    for (const fs::path& built : {front, fs::path(CompanionBinary())}) {
        fs::copy_file(built, installed / built.filename());
        // Mode 0755, so the web server's user can read and run the copies.
        fs::permissions(installed / built.filename(), fs::perms::owner_all | fs::perms::group_read |
                                                          fs::perms::group_exec | fs::perms::others_read |
                                                          fs::perms::others_exec);
    }
    for (const HostedProgram& program : programs) {
        // Every service name resolves to the same copied front.
        fs::create_symlink(installed / front.filename(), cgiBin / program.name);
        // With no port, no settings file is written and the recipe's own address applies.
        if (!program.settingsFileServerPort) continue;
        // wms.cgi gets wms.ini beside it.
        const fs::path settings = (cgiBin / program.name).replace_extension(".ini");
        dir_.Write(fs::relative(settings, dir_.Path()).string(),
                   SettingsFile(sourceDir, *program.settingsFileServerPort));
        // Mode 0644: the server's user may read the file but not change it.
        fs::permissions(
            settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }

    // Up to three attempts, each with a newly chosen port, because another process can bind the
    // port between the check and the server's start.
    for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
        port_ = FreeLoopbackPort();
        // Appending keeps the output of all attempts in one log for Logs to show.
        const int log = open(dir_.File("serve-recipe.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log < 0) throw std::runtime_error("cannot open " + dir_.File("serve-recipe.log"));
        // serve-recipe gets the host name, the folder, the port and the map server address; env
        // puts FASTCGI_OPTIONS in its environment.
        process_.emplace(std::vector<std::string>{"env", "FASTCGI_OPTIONS=" + fastcgiOptions,
                                                  sourceDir + "/tools/serve-recipe", HostName(host), dir_.Path(),
                                                  std::to_string(port_), ServerAddress(recipeServerPort)},
                         log, log);
        close(log);
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        // Polls every 20 ms. An early exit stops the wait so the next attempt can run; only a live
        // but silent server throws on timeout.
        while (!AcceptsOnLoopback(port_)) {
            if (process_->HasExited()) break;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error(std::string(HostName(host)) + " did not listen in time:\n" + Logs());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Dropping the exited process is what makes the loop try again.
        if (process_->HasExited()) process_.reset();  // most likely the port was taken meanwhile
    }
    if (!process_)
        throw std::runtime_error(std::string(HostName(host)) + " could not be started (is it installed?):\n" + Logs());
}

std::string RecipeHost::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RecipeHost::Logs() const {
    std::string text = "serve-recipe:\n" + dir_.Read("serve-recipe.log");
    std::error_code missing;
    // With the error_code overload, a missing logs/ folder gives no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(fs::path(dir_.Path()) / "logs", missing))
        text += entry.path().filename().string() + ":\n" + dir_.Read("logs/" + entry.path().filename().string());
    return text;
}
