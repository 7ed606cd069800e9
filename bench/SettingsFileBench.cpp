// The settings file of a persistent program: read whole for every request, as a CGI
// run reads it, against scanned once with only the LOOKUP_ lines resolved per request
// (and that with a stat of the file to notice an edit).
#include "gateway/SettingsFile.h"
#include "platform/Latin1.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace {

// deploy/wms.ini.example as an administrator fills it in: its comments, and a few
// settings of which two are looked up in the request's environment.
std::string SettingsFilePath() {
    static const std::string path = [] {
        std::string text;
        if (std::FILE* example = std::fopen(OGC_SOURCE_DIR "/deploy/wms.ini.example", "rb")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, example)) > 0;)
                text.append(buffer, got);
            std::fclose(example);
        }
        text +=
            "ZEP_SERVER_ADDRESS=http://127.0.0.1:8080/\nLOOKUP_USER_NAME=TESSARANT_USER\n"
            "LOOKUP_PASSWORD=TESSARANT_PASSWORD\nZEP_CONN_TIMEOUT=30000\nLOG_FILE=/var/log/ogc-cgi/wms.log\n";
        const std::string name = "/tmp/ogc-cgi-settings-bench-" + std::to_string(::getpid()) + ".ini";
        std::FILE* file = std::fopen(name.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return name;
    }();
    return path;
}

EnvironmentBlock RequestEnvironment() {
    EnvironmentBlock environment;
    for (const char* entry : {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "QUERY_STRING=SERVICE=WMS",
                              "SCRIPT_NAME=/cgi-bin/wms.fcgi", "HTTP_HOST=127.0.0.1:8080", "TESSARANT_USER=ogc",
                              "TESSARANT_PASSWORD=secret", "PATH=/usr/bin:/bin"})
        environment.push_back(Latin1ToWide(entry));
    return environment;
}

void ReadPerRequest(benchmark::State& state) {
    const std::string path = SettingsFilePath();
    const EnvironmentBlock environment = RequestEnvironment();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadSettingsFile(path, &environment));
}
BENCHMARK(ReadPerRequest);

void ScannedOnceResolvedPerRequest(benchmark::State& state) {
    const SettingsLines lines = ScanSettingsFile(SettingsFilePath());
    const EnvironmentBlock environment = RequestEnvironment();
    for (auto _ : state)
        benchmark::DoNotOptimize(ApplySettingsLines(lines, &environment));
}
BENCHMARK(ScannedOnceResolvedPerRequest);

void ScannedOnceStatPerRequest(benchmark::State& state) {
    const std::string path = SettingsFilePath();
    const SettingsLines lines = ScanSettingsFile(path);
    const EnvironmentBlock environment = RequestEnvironment();
    for (auto _ : state) {
        struct stat file {};
        benchmark::DoNotOptimize(::stat(path.c_str(), &file));
        benchmark::DoNotOptimize(ApplySettingsLines(lines, &environment));
    }
}
BENCHMARK(ScannedOnceStatPerRequest);

}  // namespace
