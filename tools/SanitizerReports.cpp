// Linked into ogc-cgi in the sanitizer build only (OGC_SANITIZE). The sanitizer
// runtimes read these before the environment's ASAN_OPTIONS and UBSAN_OPTIONS, which
// still win where they are set: a gateway started by a web server that passes it
// none of its environment reports to the folder the test run checks all the same.
extern "C" {
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "log_path=" OGC_SANITIZER_REPORTS;
}
__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "log_path=" OGC_SANITIZER_REPORTS ":print_stacktrace=1";
}
}
