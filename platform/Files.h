#pragma once
#include <string>

// The whole content of a small file, read with POSIX calls: iostreams would bring
// libstdc++'s locale machinery into every run for files few runs read. A file that
// cannot be read gives what was read of it (usually nothing).
std::string ReadWholeFile(const char* path);
