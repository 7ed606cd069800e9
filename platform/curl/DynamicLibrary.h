#pragma once
// A shared library opened at run time, for the road that needs libcurl: a plain
// request must not pay for loading it.
#include "platform/PlatformError.h"

#include <dlfcn.h>

class DynamicLibrary {
public:
    // Throws PlatformError("LibraryError", <the loader's message>).
    explicit DynamicLibrary(const char* soname);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const;  // throws like the constructor

    // Typed entry point: Bind(&table.curl_easy_init, "curl_easy_init").
    template <class Function>
    void Bind(Function*& slot, const char* name) const {
        slot = reinterpret_cast<Function*>(Symbol(name));
    }

private:
    void* handle_;
};
