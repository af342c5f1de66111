/*
 * Performs a bounded GET over https with libcurl and parses URLs with libcurl's URL interface.
 * https_get sets up one easy handle and a Transfer that it shares with the write callback receive.
 * On each chunk, receive reads the status, drops the bodies of non-2xx answers, cuts the transfer
 * when the size bound would be passed and forwards chunks to the caller's callback. global_init
 * runs before any handle is made by any of the three entry points.
 */
#include "update/https_client.h"

#include "base/text.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace velmora {
namespace {

void global_init()
{
    static std::once_flag once;
    // call_once makes curl_global_init run a single time even when the first calls come from
    // several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    HttpsGet const& request;
    CURL* handle;
    std::string body;
    bool too_large { false };
    bool failed_status { false };
};

bool successful(long status)
{
    return status >= 200 && status <= 299;
}

// size times count is the chunk's length. Returning any other number makes libcurl end the
// transfer with a write error.
size_t receive(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    long status = 0;
    // The status is known once the headers are in, so it is available on every body chunk.
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    // The body of an unsuccessful answer is not wanted; only its status is reported.
    if (!successful(status)) {
        transfer.failed_status = true;
        return bytes;
    }
    // For example, with the default 64 MiB bound, a body of 63 MiB followed by a 2 MiB chunk sets
    // too_large and ends the transfer.
    if (transfer.body.size() + bytes > transfer.request.max_bytes) {
        transfer.too_large = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    if (transfer.request.on_chunk) {
        curl_off_t length = -1;
        // libcurl reports -1 when no length was announced, and this becomes an empty optional for
        // the callback.
        curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        try {
            transfer.request.on_chunk(bytes, length >= 0 ? std::optional<uint64_t>(uint64_t(length)) : std::nullopt);
        } catch (...) {
            // No exception may cross the library; a failing callback ends the transfer.
            return 0;
        }
    }
    return bytes;
}

} // namespace

Result<HttpsAnswer> https_get(HttpsGet const& request)
{
    global_init();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return make_error("cannot start an HTTP transfer");
    Transfer transfer { request, handle.get(), {} };
    char error_text[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    // When curl_slist_append fails it returns null, headers stays empty and no Accept header is
    // sent.
    if (!request.accept.empty())
        headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only https, also after a redirect; certificate and host name are checked (libcurl's
    // defaults, set here so that no later change can quietly turn them off).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (auto file = env_text("SSL_CERT_FILE"))
        curl_easy_setopt(curl, CURLOPT_CAINFO, file->c_str());
    if (auto dir = env_text("SSL_CERT_DIR"))
        curl_easy_setopt(curl, CURLOPT_CAPATH, dir->c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // This limit covers the whole transfer, redirects included. A value of 0 would remove it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Keeps libcurl from using signals for its time-outs, which matters when other threads are
    // running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velmora updater");
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    CURLcode code = curl_easy_perform(curl);
    // A transfer cut by receive ends with a write error, so the size is checked first, and the
    // caller then sees the size message rather than libcurl's.
    if (transfer.too_large)
        return make_error("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
    if (code != CURLE_OK)
        return make_error(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    HttpsAnswer answer;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // A non-2xx answer still succeeds as a call, with its status and an empty body, so the caller
    // has to look at the status.
    if (successful(answer.status))
        answer.body = std::move(transfer.body);
    return answer;
}

Status check_url(std::string const& text)
{
    global_init();
    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    if (!url)
        return make_error("out of memory");
    CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK)
        return make_error(curl_url_strerror(code));
    return Ok {};
}

std::optional<std::string> url_scheme(std::string const& text)
{
    global_init();
    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return std::nullopt;
    // curl_url_get allocates the scheme, so it is copied and then released with curl_free.
    std::string result(scheme);
    curl_free(scheme);
    return result;
}

} // namespace velmora
