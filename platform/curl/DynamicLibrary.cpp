/*
 * Opens a shared library with dlopen, looks up its symbols with dlsym, and turns each loader
 * failure into PlatformError("LibraryError") with dlerror's text.
 */
#include "platform/curl/DynamicLibrary.h"

namespace {
std::string LoaderMessage() {
    const char* message = dlerror();
    return message ? message : "unknown loader error";
}
}  // namespace

DynamicLibrary::DynamicLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) throw PlatformError("LibraryError", LoaderMessage());
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const {
    // Clears any earlier loader message, so a failed lookup reports its own.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) throw PlatformError("LibraryError", LoaderMessage());
    return address;
}
