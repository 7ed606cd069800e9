#pragma once
// The managed HTTP client over libcurl's easy interface: one exchange with the map
// server, with TLS, the server's authentication challenges and time-outs handled
// by libcurl. Session, connection and request are one easy handle; each Open...
// call sets the options of its part and answers false when libcurl refuses them.
//
// A failed transfer raises PlatformError("CurlError", <libcurl's text>: <detail>),
// 504 for a time-out and 502 for anything else; loading libcurl can raise
// PlatformError("LibraryError", ...).
#include "platform/curl/CurlLibrary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Owns a curl_slist; libcurl reads it until the easy handle is done with it.
class CurlHeaderList {
public:
    explicit CurlHeaderList(const CurlLibrary& library) : library_(&library) {}
    ~CurlHeaderList();
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;

    void Append(const std::string& line);  // throws std::bad_alloc
    curl_slist* Get() const { return list_; }

private:
    const CurlLibrary* library_;
    curl_slist* list_ = nullptr;
};

// Owns a CURL easy handle.
class CurlEasyHandle {
public:
    CurlEasyHandle(const CurlLibrary& library, CURL* handle) : library_(&library), handle_(handle) {}
    ~CurlEasyHandle();
    CurlEasyHandle(const CurlEasyHandle&) = delete;
    CurlEasyHandle& operator=(const CurlEasyHandle&) = delete;
    CURL* Get() const { return handle_; }

private:
    const CurlLibrary* library_;
    CURL* handle_;
};

// The proxy variables of the web server's own environment; absent when unset.
// Only these lower-case names count: a client's "Proxy:" header reaches a CGI
// program as HTTP_PROXY, and must never choose where the request goes.
struct CurlProxySettings {
    std::optional<std::string> httpProxy;   // http_proxy
    std::optional<std::string> httpsProxy;  // https_proxy
    std::optional<std::string> noProxy;     // no_proxy
};

struct CurlServer {
    std::string host;  // without brackets for an IPv6 literal
    std::uint16_t port = 0;
    // A non-empty user name is offered to every scheme libcurl has; without one,
    // `negotiate` asks for Negotiate (SPNEGO) with the process's own credentials.
    std::optional<std::string> userName;
    std::optional<std::string> password;
    bool negotiate = false;
};

struct CurlRequestLine {
    std::string method;  // sent exactly as given
    std::string target;  // path and query, sent as given
    bool secure = false;
    std::optional<std::string> caFile;  // an extra bundle of trusted CAs
};

// What the exchange hands back: the final response's header (status line and
// header lines, each ended by one NUL unit, then an empty line) before its first
// body byte, then the body as it arrives, decoded from any chunked framing. `body`
// answers false to stop the transfer (the bytes can go nowhere).
struct CurlReceiver {
    std::function<void(const char16_t* responseHeader)> header;
    std::function<bool(const char* bytes, std::size_t size)> body;
    // The header lines of every answer before the final one's body, line ends
    // included, may take at most this many bytes; beyond it the transfer stops.
    std::size_t largestHeaderPart = SIZE_MAX;
};

class CurlClient {
public:
    CurlClient();
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    // Loads libcurl and creates the handle; false when libcurl cannot create one.
    bool OpenSession(CurlProxySettings proxies);
    // Connect time-out, and the longest time without a byte received or sent.
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stall);
    bool OpenConnection(const CurlServer& server);
    bool OpenRequest(const CurlRequestLine& request);
    // Header lines "Name: value\r\n" that win over libcurl's defaults, but for
    // Host and the body's framing, which libcurl writes itself.
    void AddHeaders(std::u16string_view block);
    // Sends the request with `body` (none when null), receives the response and
    // streams it to `receiver`. True when a final response arrived (also when the
    // receiver stopped its body, and when the body ended early: BodyEndedEarly);
    // false without one and when the header part grew too large. Raises on a failed
    // transfer, 504 when the stall limit ran out.
    bool Send(const std::vector<std::uint8_t>* body, const CurlReceiver& receiver);
    // The transfer stopped because the header part exceeded the receiver's limit.
    bool HeaderTooLarge() const;

    // The final response's status code; none before one has arrived.
    std::optional<long> StatusCode() const;
    // The final response's header in the receiver's form; none before one arrived.
    std::optional<std::u16string> RawResponseHeader() const;
    // The receiver has been given the header already (a body byte arrived).
    bool HeaderDelivered() const;
    // The final response's header part ended with its blank line; libcurl also
    // takes a connection closed after the status line for a complete header.
    bool HeaderComplete() const;
    // The connection closed before the body's announced end (Content-Length, or
    // the last chunk); Send then returns true rather than raising.
    bool BodyEndedEarly() const;

    struct Transfer;  // state shared with libcurl's callbacks

private:
    CURLcode SetLong(CURLoption option, long value);
    CURLcode SetOffset(CURLoption option, curl_off_t value);
    CURLcode SetText(CURLoption option, const char* value);
    CURLcode SetPointer(CURLoption option, void* value);
    template <class Function>
    CURLcode SetFunction(CURLoption option, Function* function);
    [[noreturn]] void RaiseTransferError(CURLcode code) const;

    const CurlLibrary* library_ = nullptr;
    CurlProxySettings proxies_;
    std::string authority_;  // host, bracketed when IPv6, ":" port
    // Declared before the handle, so the handle goes first: libcurl may read the
    // header list and the error buffer until curl_easy_cleanup.
    std::unique_ptr<CurlHeaderList> headers_;
    std::string caBundle_;
    std::unique_ptr<Transfer> transfer_;
    std::unique_ptr<CurlEasyHandle> handle_;
};
