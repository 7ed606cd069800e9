#pragma once
// libcurl's entry points, loaded at run time by the one road that uses it: a
// plain request must not pay for mapping libcurl and its TLS, GSS-API and IDN
// dependencies into every CGI process. The types come from libcurl's own headers,
// so a mismatch with the library's ABI is a compile error, not a crash.
#include <curl/curl.h>

struct CurlLibrary {
    // Member names differ from libcurl's own: curl/typecheck-gcc.h defines
    // function-like macros named curl_easy_setopt and curl_easy_getinfo.
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_version_info) versionInfo = nullptr;
    // The transfer runs on a multi handle of its own, so the gateway decides how
    // long each wait lasts (curl_easy_perform wakes only about once a second).
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_strerror) multiStrerror = nullptr;

    // Loads libcurl.so.4 on first use and keeps it for the rest of the process.
    // Throws PlatformError("LibraryError", <the loader's message>).
    static const CurlLibrary& Get();
};
