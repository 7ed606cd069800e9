#include "platform/curl/CurlLibrary.h"

#include "platform/curl/DynamicLibrary.h"

namespace {
CurlLibrary Bound(const DynamicLibrary& library) {
    CurlLibrary table;
    library.Bind(table.easyInit, "curl_easy_init");
    library.Bind(table.easyCleanup, "curl_easy_cleanup");
    library.Bind(table.easySetopt, "curl_easy_setopt");
    library.Bind(table.easyGetinfo, "curl_easy_getinfo");
    library.Bind(table.easyStrerror, "curl_easy_strerror");
    library.Bind(table.slistAppend, "curl_slist_append");
    library.Bind(table.slistFreeAll, "curl_slist_free_all");
    library.Bind(table.versionInfo, "curl_version_info");
    library.Bind(table.multiInit, "curl_multi_init");
    library.Bind(table.multiCleanup, "curl_multi_cleanup");
    library.Bind(table.multiAddHandle, "curl_multi_add_handle");
    library.Bind(table.multiRemoveHandle, "curl_multi_remove_handle");
    library.Bind(table.multiPerform, "curl_multi_perform");
    library.Bind(table.multiPoll, "curl_multi_poll");
    library.Bind(table.multiInfoRead, "curl_multi_info_read");
    library.Bind(table.multiStrerror, "curl_multi_strerror");
    return table;
}
}  // namespace

const CurlLibrary& CurlLibrary::Get() {
    // Loaded once and never closed, on purpose: libcurl's global state (OpenSSL's,
    // GSS-API's) and the exit handlers those libraries register must find their
    // code mapped until the process ends. So the library is not owned by a static
    // whose destructor would unload it first.
    static const DynamicLibrary* const library = new DynamicLibrary("libcurl.so.4");
    static const CurlLibrary table = Bound(*library);
    return table;
}
