#include "gateway/persistent/SettingsWatch.h"

#include <utility>

namespace {
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

SettingsWatch::SettingsWatch(std::string fileName) : fileName_(std::move(fileName)) { Current(); }

const SettingsLines& SettingsWatch::Current() {
    struct stat now {};
    const bool present = ::stat(fileName_.c_str(), &now) == 0;
    if (present == present_ && (!present || SameFile(now, seen_))) return lines_;
    // Scanned after the stat: an edit that lands in between is caught by the next call.
    lines_ = present ? ScanSettingsFile(fileName_) : SettingsLines{};
    present_ = present;
    seen_ = now;
    return lines_;
}
