#pragma once
// The settings file of a persistent program: scanned once, scanned again when it
// changes, so an edit counts from the next request on, as it does for CGI runs.
#include "gateway/SettingsFile.h"

#include <sys/stat.h>
#include <string>

class SettingsWatch {
public:
    explicit SettingsWatch(std::string fileName);
    // The lines as the file holds them now: one stat per call, a scan only after a
    // change (another file in its place, another size or modification time).
    const SettingsLines& Current();

private:
    std::string fileName_;
    SettingsLines lines_;
    bool present_ = false;
    struct stat seen_ {};
};
