#include "platform/curl/CurlClient.h"

#include "platform/Files.h"
#include "platform/Latin1.h"
#include "platform/PlatformError.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {
using Clock = std::chrono::steady_clock;

constexpr long kBodyBufferSize = 16384;
}  // namespace

CurlHeaderList::~CurlHeaderList() {
    if (list_) library_->slistFreeAll(list_);
}

void CurlHeaderList::Append(const std::string& line) {
    curl_slist* longer = library_->slistAppend(list_, line.c_str());
    if (!longer) throw std::bad_alloc();
    list_ = longer;
}

CurlEasyHandle::~CurlEasyHandle() {
    if (handle_) library_->easyCleanup(handle_);
}

struct CurlClient::Transfer {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const CurlReceiver* receiver = nullptr;
    std::exception_ptr failure;  // raised inside a callback, raised again after the transfer

    // The response being received: reset at each status line, so that interim
    // (1xx) answers and the challenges libcurl answers itself are never relayed.
    std::u16string responseHeader;
    bool statusLineSeen = false;
    bool headerComplete = false;  // its blank line has arrived
    bool headerDelivered = false;
    bool bodyEndedEarly = false;

    // Header bytes of every answer so far, against the receiver's limit.
    std::size_t headerBytes = 0;
    bool headerTooLarge = false;
    bool receiverStopped = false;

    // No byte moving for `stallLimit` ends the transfer, the way a blocking
    // receive or send with a time-out would.
    bool stallLimitSet = false;
    std::chrono::milliseconds stallLimit{0};
    bool stallClockRunning = false;  // from the connection on, when libcurl tells us
    Clock::time_point lastActivity = Clock::now();
    curl_off_t bytesMoved = -1;
    bool stalled = false;

    void Moved() { lastActivity = Clock::now(); }
    // How long the transfer may still wait for a byte; zero once the limit has run out.
    std::chrono::milliseconds StallTimeLeft(Clock::time_point now) const {
        if (!stallLimitSet || !stallClockRunning) return std::chrono::milliseconds::max();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastActivity + stallLimit - now);
        return std::max(left, std::chrono::milliseconds(0));
    }
};

namespace {
using Transfer = CurlClient::Transfer;

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    try {
        transfer->Moved();
        if (transfer->headerDelivered) return length;  // trailers of a chunked body
        // libcurl keeps a header in memory only line by line; the text gathered
        // here must not grow with whatever the server sends.
        transfer->headerBytes += length;
        if (transfer->headerBytes > transfer->receiver->largestHeaderPart) {
            transfer->headerTooLarge = true;
            return 0;
        }
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        // No header name holds "/" (RFC 9110, section 5.1), so only a status line
        // begins with "HTTP/".
        if (line.starts_with("HTTP/")) {
            transfer->responseHeader = Latin1ToWide(line);
            transfer->responseHeader.push_back(u'\0');
            transfer->statusLineSeen = true;
            transfer->headerComplete = false;
        } else if (transfer->headerComplete || !transfer->statusLineSeen) {
            // Before a status line, or after the blank line (the trailer fields of an
            // empty chunked body): no header line of the answer.
        } else if (line.empty()) {
            transfer->headerComplete = true;
        } else {
            transfer->responseHeader += Latin1ToWide(line);
            transfer->responseHeader.push_back(u'\0');
        }
        return length;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    try {
        transfer->Moved();
        if (!transfer->headerDelivered) {
            // The header is complete and needed only once more: end it in place.
            transfer->responseHeader.push_back(u'\0');
            transfer->headerDelivered = true;
            transfer->receiver->header(transfer->responseHeader.c_str());
        }
        if (!transfer->receiver->body(data, length)) {
            transfer->receiverStopped = true;
            return 0;
        }
        // A client that reads slowly holds the write up; that is no silence of the server.
        transfer->Moved();
        return length;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;  // any count but `length` makes libcurl stop with CURLE_WRITE_ERROR
    }
}

// Body bytes received and request bytes sent; header bytes count in OnHeaderLine.
int OnProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(context);
    if (received + sent != transfer->bytesMoved) {
        transfer->bytesMoved = received + sent;
        transfer->Moved();
    }
    return 0;
}

// Called once a connection stands, before the request goes out: from here on the
// stall limit counts, while libcurl's connect time-out governs what came before.
int OnConnected(void* context, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->stallClockRunning = true;
    transfer->Moved();
    return CURL_PREREQFUNC_OK;
}

// The easy handle on a multi handle of its own for one transfer, removed again on
// every path before either is cleaned up.
class MultiTransfer {
public:
    MultiTransfer(const CurlLibrary& library, CURL* easy) : library_(library), easy_(easy) {
        multi_ = library_.multiInit();
        if (!multi_) throw std::bad_alloc();
        if (library_.multiAddHandle(multi_, easy_) != CURLM_OK) {
            library_.multiCleanup(multi_);
            throw std::bad_alloc();
        }
    }
    ~MultiTransfer() {
        library_.multiRemoveHandle(multi_, easy_);
        library_.multiCleanup(multi_);
    }
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    // Runs what can run now; false once the transfer is done.
    bool Perform() {
        int running = 0;
        Check(library_.multiPerform(multi_, &running));
        return running != 0;
    }
    // Until a socket is ready, one of libcurl's own timers is due, or `limit` has passed.
    void Wait(std::chrono::milliseconds limit) {
        Check(library_.multiPoll(multi_, nullptr, 0, static_cast<int>(limit.count()), nullptr));
    }
    CURLcode Result() {
        int queued = 0;
        while (const CURLMsg* message = library_.multiInfoRead(multi_, &queued))
            if (message->msg == CURLMSG_DONE) return message->data.result;
        return CURLE_OK;
    }

private:
    void Check(CURLMcode code) const {
        if (code != CURLM_OK) throw PlatformError("CurlError", library_.multiStrerror(code), 502);
    }

    const CurlLibrary& library_;
    CURL* easy_;
    CURLM* multi_ = nullptr;
};
}  // namespace

CurlClient::CurlClient() = default;
CurlClient::~CurlClient() = default;

CURLcode CurlClient::SetLong(CURLoption option, long value) {
    return library_->easySetopt(handle_->Get(), option, value);
}
CURLcode CurlClient::SetOffset(CURLoption option, curl_off_t value) {
    return library_->easySetopt(handle_->Get(), option, value);
}
CURLcode CurlClient::SetText(CURLoption option, const char* value) {
    return library_->easySetopt(handle_->Get(), option, value);
}
CURLcode CurlClient::SetPointer(CURLoption option, void* value) {
    return library_->easySetopt(handle_->Get(), option, value);
}
template <class Function>
CURLcode CurlClient::SetFunction(CURLoption option, Function* function) {
    return library_->easySetopt(handle_->Get(), option, function);
}

bool CurlClient::OpenSession(CurlProxySettings proxies) {
    library_ = &CurlLibrary::Get();
    CURL* handle = library_->easyInit();
    if (!handle) return false;
    handle_ = std::make_unique<CurlEasyHandle>(*library_, handle);
    transfer_ = std::make_unique<Transfer>();
    headers_ = std::make_unique<CurlHeaderList>(*library_);
    proxies_ = std::move(proxies);

    // A CGI process may not take signals for DNS time-outs.
    SetLong(CURLOPT_NOSIGNAL, 1L);
    SetPointer(CURLOPT_ERRORBUFFER, transfer_->errorBuffer);
    return true;
}

void CurlClient::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stall) {
    SetLong(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    transfer_->stallLimitSet = true;
    transfer_->stallLimit = stall;
}

bool CurlClient::OpenConnection(const CurlServer& server) {
    // An IPv6 literal is bracketed in a URL (RFC 3986, section 3.2.2); no host
    // name holds a colon.
    const bool ipv6 = server.host.find(':') != std::string::npos;
    authority_ = (ipv6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);

    if (server.userName && !server.userName->empty()) {
        // libcurl first asks without credentials and then answers the scheme the
        // server offers (Basic, Digest, NTLM or Negotiate).
        if (SetText(CURLOPT_USERNAME, server.userName->c_str()) != CURLE_OK) return false;
        if (SetText(CURLOPT_PASSWORD, server.password ? server.password->c_str() : "") != CURLE_OK) return false;
        if (SetLong(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY)) != CURLE_OK) return false;
    } else if (server.negotiate) {
        // An empty user name makes libcurl's GSS-API take the process's own
        // Kerberos credentials.
        if (SetText(CURLOPT_USERPWD, ":") != CURLE_OK) return false;
        if (SetLong(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE)) != CURLE_OK) return false;
    }
    return true;
}

bool CurlClient::OpenRequest(const CurlRequestLine& request) {
    const std::string url = (request.secure ? "https://" : "http://") + authority_ + request.target;
    if (SetText(CURLOPT_URL, url.c_str()) != CURLE_OK) return false;
    // The server is asked for exactly the path it was configured with: no
    // squashing of "/../" segments.
    if (SetLong(CURLOPT_PATH_AS_IS, 1L) != CURLE_OK) return false;
    if (SetText(CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        // The bit mask of a libcurl older than 7.85.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (SetLong(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)) != CURLE_OK) return false;
#pragma GCC diagnostic pop
    }
    // The relay reads an HTTP/1.x status line; ALPN must not pick h2.
    if (SetLong(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) != CURLE_OK) return false;
    if (SetLong(CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK) return false;

    if (request.method == "GET") {
        if (SetLong(CURLOPT_HTTPGET, 1L) != CURLE_OK) return false;
    } else if (request.method == "HEAD") {
        // A HEAD answer announces a body it does not carry; NOBODY keeps libcurl
        // from waiting for it.
        if (SetLong(CURLOPT_NOBODY, 1L) != CURLE_OK) return false;
    } else if (request.method == "POST") {
        if (SetLong(CURLOPT_POST, 1L) != CURLE_OK) return false;
        // Without POSTFIELDS libcurl would read the body from its own standard input.
        if (SetOffset(CURLOPT_POSTFIELDSIZE_LARGE, 0) != CURLE_OK) return false;
        if (SetText(CURLOPT_POSTFIELDS, "") != CURLE_OK) return false;
    } else {
        if (SetText(CURLOPT_CUSTOMREQUEST, request.method.c_str()) != CURLE_OK) return false;
    }

    // Proxies only from the web server's own lower-case variables. Setting them
    // here, empty when unset, also keeps libcurl from reading its environment
    // itself (HTTPS_PROXY, ALL_PROXY and NO_PROXY in upper case among them).
    const std::optional<std::string>& proxy = request.secure ? proxies_.httpsProxy : proxies_.httpProxy;
    if (SetText(CURLOPT_PROXY, proxy ? proxy->c_str() : "") != CURLE_OK) return false;
    if (SetText(CURLOPT_NOPROXY, proxies_.noProxy ? proxies_.noProxy->c_str() : "") != CURLE_OK) return false;
    SetLong(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (request.secure && request.caFile && !request.caFile->empty()) {
        // CAINFO replaces libcurl's default bundle. The private CAs are meant in
        // addition to the system's, so the system's hashed directory (CAPATH) is
        // named too; a libcurl built without one gets both bundles in memory.
        const curl_version_info_data* info = library_->versionInfo(CURLVERSION_NOW);
        if (info && info->capath) {
            if (SetText(CURLOPT_CAINFO, request.caFile->c_str()) != CURLE_OK) return false;
            if (SetText(CURLOPT_CAPATH, info->capath) != CURLE_OK) return false;
        } else {
            caBundle_ = ReadWholeFile(request.caFile->c_str());
            if (info && info->cainfo) caBundle_ = ReadWholeFile(info->cainfo) + "\n" + caBundle_;
            curl_blob blob{caBundle_.data(), caBundle_.size(), CURL_BLOB_NOCOPY};
            if (SetPointer(CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) return false;
        }
    }
    return true;
}

void CurlClient::AddHeaders(std::u16string_view block) {
    bool hasAccept = false, hasContentType = false, hasExpect = false;
    while (!block.empty()) {
        std::size_t end = block.find(u"\r\n");
        const std::u16string_view wideLine = block.substr(0, end);
        block.remove_prefix(end == std::u16string_view::npos ? block.size() : end + 2);
        const std::string line = WideToLatin1(wideLine);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const std::string_view name(line.data(), colon);
        // libcurl names the server it connects to, and frames the body it sends
        // (an authentication probe goes out with Content-Length: 0).
        if (EqualsIgnoringAsciiCase(name, "Host") || EqualsIgnoringAsciiCase(name, "Content-Length") ||
            EqualsIgnoringAsciiCase(name, "Transfer-Encoding"))
            continue;
        hasAccept = hasAccept || EqualsIgnoringAsciiCase(name, "Accept");
        hasContentType = hasContentType || EqualsIgnoringAsciiCase(name, "Content-Type");
        hasExpect = hasExpect || EqualsIgnoringAsciiCase(name, "Expect");
        std::size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
            ++value;
        // libcurl drops "Name:" with nothing after it; "Name;" is its way of
        // sending a header with an empty value.
        headers_->Append(value == line.size() ? std::string(name) + ";" : line);
    }
    // "Name:" alone removes a header libcurl would add by itself.
    if (!hasAccept) headers_->Append("Accept:");
    if (!hasContentType) headers_->Append("Content-Type:");
    if (!hasExpect) headers_->Append("Expect:");
    SetPointer(CURLOPT_HTTPHEADER, headers_->Get());
}

bool CurlClient::Send(const std::vector<std::uint8_t>* body, const CurlReceiver& receiver) {
    Transfer& transfer = *transfer_;
    transfer.receiver = &receiver;

    if (body) {
        // libcurl reads the bytes in place and rewinds them itself when an
        // authentication challenge makes it send the request again.
        static const char kNoBytes[] = "";
        SetOffset(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        SetPointer(CURLOPT_POSTFIELDS, body->empty() ? const_cast<char*>(kNoBytes)
                                                     : const_cast<char*>(reinterpret_cast<const char*>(body->data())));
    }
    SetLong(CURLOPT_BUFFERSIZE, kBodyBufferSize);
    SetFunction(CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    SetPointer(CURLOPT_HEADERDATA, &transfer);
    SetFunction(CURLOPT_WRITEFUNCTION, &OnBodyBytes);
    SetPointer(CURLOPT_WRITEDATA, &transfer);
    if (transfer.stallLimitSet) {
        // The progress callback only watches bytes move; the loop in Send ends a stalled transfer.
        SetFunction(CURLOPT_XFERINFOFUNCTION, &OnProgress);
        SetPointer(CURLOPT_XFERINFODATA, &transfer);
        SetLong(CURLOPT_NOPROGRESS, 0L);
        // A libcurl older than 7.80 has no such callback: the stall limit then
        // counts from the start of the transfer.
        const bool toldOfConnections = SetFunction(CURLOPT_PREREQFUNCTION, &OnConnected) == CURLE_OK &&
                                       SetPointer(CURLOPT_PREREQDATA, &transfer) == CURLE_OK;
        transfer.stallClockRunning = !toldOfConnections;
        transfer.Moved();
    }

    CURLcode result = CURLE_OK;
    {
        MultiTransfer multi(*library_, handle_->Get());
        while (multi.Perform()) {
            const std::chrono::milliseconds left = transfer.StallTimeLeft(Clock::now());
            if (left.count() == 0) {
                transfer.stalled = true;
                break;
            }
            // Woken at the stall limit at the latest, so it fires on time (curl_easy_perform
            // would look only about once a second: up to twice the setting).
            multi.Wait(std::min(left, std::chrono::milliseconds(1000)));
        }
        if (!transfer.stalled) result = multi.Result();
    }
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.stalled) RaiseTransferError(CURLE_OPERATION_TIMEDOUT);
    if (transfer.headerTooLarge) return false;
    if (transfer.receiverStopped) return true;
    // The connection closed before the body's announced end (its length, or the
    // last chunk): the header part stands, the body is short.
    if (result == CURLE_PARTIAL_FILE && transfer.headerComplete) {
        transfer.bodyEndedEarly = true;
        return true;
    }
    if (result != CURLE_OK) RaiseTransferError(result);
    return transfer.statusLineSeen;
}

bool CurlClient::HeaderTooLarge() const { return transfer_ && transfer_->headerTooLarge; }

void CurlClient::RaiseTransferError(CURLcode code) const {
    if (transfer_->stalled) {
        throw PlatformError("CurlError",
                            std::string(library_->easyStrerror(CURLE_OPERATION_TIMEDOUT)) +
                                ": no byte received or sent for " + std::to_string(transfer_->stallLimit.count()) +
                                " milliseconds",
                            504);
    }
    std::string message = library_->easyStrerror(code);
    std::string_view detail = transfer_->errorBuffer;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
        detail.remove_suffix(1);
    if (!detail.empty() && detail != message) message.append(": ").append(detail);
    throw PlatformError("CurlError", message, code == CURLE_OPERATION_TIMEDOUT ? 504 : 502);
}

std::optional<long> CurlClient::StatusCode() const {
    long status = 0;
    if (!handle_ || library_->easyGetinfo(handle_->Get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        return std::nullopt;
    return status;
}

std::optional<std::u16string> CurlClient::RawResponseHeader() const {
    if (!transfer_ || !transfer_->statusLineSeen) return std::nullopt;
    std::u16string header = transfer_->responseHeader;
    header.push_back(u'\0');
    return header;
}

bool CurlClient::HeaderDelivered() const { return transfer_ && transfer_->headerDelivered; }

bool CurlClient::HeaderComplete() const { return transfer_ && transfer_->headerComplete; }

bool CurlClient::BodyEndedEarly() const { return transfer_ && transfer_->bodyEndedEarly; }
