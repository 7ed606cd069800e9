#pragma once
// The whole gateway beside the small front: the front starts it in its own place
// for every request it does not serve itself.
#include <string>

// "<directory of this program's file>/ogc-cgi-full". The directory comes from
// /proc/self/exe, not argv[0], which is the service's symlink in the CGI folder.
std::string CompanionPath();

// Replaces this process with `path`, passing argv, the environment and every
// descriptor not marked close-on-exec unchanged. Returns only on failure, with
// errno's text.
std::string ExecCompanion(const std::string& path, char** argv);
