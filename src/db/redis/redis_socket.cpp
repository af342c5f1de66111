/*
 * Connects to a Redis server over TCP, can wrap the connection in TLS, and sends and receives
 * bytes against deadlines. The descriptor is non-blocking from creation, so every step that would
 * block waits in poll until the descriptor is ready or the deadline has passed. A caller connects,
 * may call start_tls, then alternates write_all and read_some; after start_tls succeeds both go
 * through the OpenSSL session, otherwise through send and recv. The object owns the descriptor and
 * the TLS state and releases them when destroyed or assigned over.
 */
#include "db/redis/redis_socket.h"

#include "base/sigpipe_blocked.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace velmora {
namespace {

Error os_error(int number)
{
    return make_error(std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")");
}

Error timed_out()
{
    return make_error("timed out waiting for the Redis server");
}

// Waits until the descriptor is ready for `events`; false when the deadline passed first.
Result<bool> wait_ready(int fd, short events, Deadline deadline)
{
    while (true) {
        // With no deadline, poll waits without limit.
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // duration_cast truncates, so the extra millisecond keeps poll from waking just short
            // of the deadline. With 5.7 ms left, left is 5 and the timeout is 6.
            timeout = static_cast<int>(left.count()) + 1;
        }
        pollfd entry { fd, events, 0 };
        int ready = ::poll(&entry, 1, timeout);
        if (ready > 0)
            return true;
        // EINTR retries with a recomputed timeout. A poll that returns 0 loops back and then meets
        // the expired-deadline check.
        if (ready < 0 && errno != EINTR)
            return os_error(errno);
    }
}

std::string openssl_error_text()
{
    std::string text;
    // Drains this thread's OpenSSL error queue, joining every entry, so the queue is empty
    // afterwards.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("unknown TLS error") : text;
}

bool is_ip_address(std::string const& host)
{
    unsigned char address[sizeof(in6_addr)];
    // The buffer is sized for the larger of the two address forms.
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

} // namespace

struct RedisSocket::Tls {
    SSL_CTX* context { nullptr };
    SSL* session { nullptr };
    ~Tls()
    {
        if (session)
            SSL_free(session);
        if (context)
            SSL_CTX_free(context);
    }
};

RedisSocket::RedisSocket(int fd)
    : m_fd(fd)
{
}

// The moved-from object gets -1, so its destructor closes nothing.
RedisSocket::RedisSocket(RedisSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_tls(std::move(other.m_tls))
    , m_answer_pending(other.m_answer_pending)
{
}

RedisSocket& RedisSocket::operator=(RedisSocket&& other) noexcept
{
    if (this != &other) {
        // The TLS session is freed before the descriptor it is attached to is closed; the
        // destructor uses the same order.
        m_tls.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_tls = std::move(other.m_tls);
        m_answer_pending = other.m_answer_pending;
    }
    return *this;
}

RedisSocket::~RedisSocket()
{
    m_tls.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Result<RedisSocket> RedisSocket::connect(std::string const& host, uint16_t port, Deadline deadline)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An address written as digits is taken as it stands; only a name is looked up, among the
    // address families this machine has (which asks the kernel for its interfaces each time).
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    auto const service = std::to_string(port);
    int failure = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    // EAI_NONAME from the numeric attempt means the host is not an address literal.
    if (failure == EAI_NONAME) {
        hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        failure = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    }
    if (failure != 0) {
        // EAI_SYSTEM puts the cause in errno.
        if (failure == EAI_SYSTEM)
            return os_error(errno);
        return make_error("cannot resolve " + host + ": " + gai_strerror(failure));
    }
    // Frees the address list on every return path below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(addresses, freeaddrinfo);

    // Reported only when no address connects.
    Error last = make_error("no address found for " + host);
    for (auto* address = addresses; address; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            last = os_error(errno);
            continue;
        }
        // Wrapping the descriptor at once means every continue or return below closes it through
        // the destructor, except the final return, which hands it to the caller.
        RedisSocket socket(fd);
        // A non-blocking connect reports EINPROGRESS. Its result is read from SO_ERROR once the
        // socket is writable.
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last = os_error(errno);
                continue;
            }
            auto ready = wait_ready(fd, POLLOUT, deadline);
            if (!ready.ok())
                return ready.release_error();
            // The deadline is shared by all addresses, so a timeout ends the whole connect instead
            // of trying the next address.
            if (!*ready)
                return timed_out();
            int failure = 0;
            socklen_t length = sizeof failure;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
            if (failure != 0) {
                last = os_error(failure);
                continue;
            }
        }
        // Commands are small and each waits for its reply: do not let Nagle hold them back.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return socket;
    }
    return last;
}

Status RedisSocket::start_tls(std::string const& host, Deadline deadline)
{
    // Blocks SIGPIPE during the handshake, because OpenSSL writes with plain write().
    SigpipeBlocked blocked;
    // Clears the queue so that openssl_error_text reports only the errors of this call.
    ERR_clear_error();
    auto tls = std::make_unique<Tls>();
    tls->context = SSL_CTX_new(TLS_client_method());
    if (!tls->context)
        return make_error("TLS: " + openssl_error_text());
    SSL_CTX_set_min_proto_version(tls->context, TLS1_2_VERSION);
    // The system's roots, from OpenSSL's default file and folder (which `SSL_CERT_FILE` and
    // `SSL_CERT_DIR` replace); there is never a fall-back to an unverified session.
    if (SSL_CTX_set_default_verify_paths(tls->context) != 1)
        return make_error("TLS: " + openssl_error_text());
    // With SSL_VERIFY_PEER, the handshake fails when the chain or name does not verify.
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, nullptr);
    // Lets a retried write pass a different buffer address than the attempt that wanted to be
    // retried.
    SSL_CTX_set_mode(tls->context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    tls->session = SSL_new(tls->context);
    if (!tls->session || SSL_set_fd(tls->session, m_fd) != 1)
        return make_error("TLS: " + openssl_error_text());
    if (is_ip_address(host)) {
        // An address is checked against the certificate's IP entries; it is never sent as SNI.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls->session), host.c_str()) != 1)
            return make_error("TLS: " + openssl_error_text());
    } else {
        // Sends the name as SNI and checks it against the certificate.
        if (SSL_set_tlsext_host_name(tls->session, host.c_str()) != 1 || SSL_set1_host(tls->session, host.c_str()) != 1)
            return make_error("TLS: " + openssl_error_text());
    }

    while (true) {
        // Cleared so that a SYSCALL failure can tell an OS error apart from a closed connection.
        errno = 0;
        int done = SSL_connect(tls->session);
        if (done == 1)
            break;
        int failure = SSL_get_error(tls->session, done);
        // Waits for the direction OpenSSL asks for, then calls SSL_connect again.
        if (failure == SSL_ERROR_WANT_READ || failure == SSL_ERROR_WANT_WRITE) {
            auto ready = TRY(wait_ready(m_fd, failure == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline));
            if (!ready)
                return timed_out();
            continue;
        }
        // Checked before the other causes, so a certificate failure is named as such.
        long verdict = SSL_get_verify_result(tls->session);
        if (verdict != X509_V_OK)
            return make_error(std::string("TLS handshake failed: certificate verify failed: ") + X509_verify_cert_error_string(verdict));
        // A SYSCALL failure with an empty queue comes from the OS if errno is set, and is a close
        // by the server otherwise.
        if (failure == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            return make_error(errno != 0 ? "TLS handshake failed: " + os_error(errno).message : std::string("TLS handshake failed: the server closed the connection"));
        return make_error("TLS handshake failed: " + openssl_error_text());
    }
    m_tls = std::move(tls);
    return Ok {};
}

Status RedisSocket::write_all(std::string_view bytes, Deadline deadline)
{
    size_t offset = 0;
    if (m_tls) {
        // OpenSSL writes with plain write(), which raises SIGPIPE when the server has gone.
        SigpipeBlocked blocked;
        while (offset < bytes.size()) {
            ERR_clear_error();
            size_t written = 0;
            errno = 0;
            // SSL_write_ex may write part of the bytes; the offset advances by what was written.
            int done = SSL_write_ex(m_tls->session, bytes.data() + offset, bytes.size() - offset, &written);
            if (done == 1) {
                offset += written;
                continue;
            }
            int failure = SSL_get_error(m_tls->session, done);
            if (failure == SSL_ERROR_WANT_READ || failure == SSL_ERROR_WANT_WRITE) {
                if (!TRY(wait_ready(m_fd, failure == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)))
                    return timed_out();
                continue;
            }
            if (failure == SSL_ERROR_SYSCALL && errno != 0)
                return os_error(errno);
            return make_error("TLS: " + openssl_error_text());
        }
        return Ok {};
    }
    while (offset < bytes.size()) {
        auto written = ::send(m_fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (written >= 0) {
            offset += static_cast<size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return os_error(errno);
        if (!TRY(wait_ready(m_fd, POLLOUT, deadline)))
            return timed_out();
    }
    // Set only after a plain send completes. The next plain read_some then polls for readability
    // before its first recv.
    m_answer_pending = true;
    return Ok {};
}

Result<size_t> RedisSocket::read_some(char* buffer, size_t size, Deadline deadline)
{
    if (m_tls) {
        SigpipeBlocked blocked;
        while (true) {
            ERR_clear_error();
            size_t read = 0;
            errno = 0;
            int done = SSL_read_ex(m_tls->session, buffer, size, &read);
            if (done == 1)
                return read;
            int failure = SSL_get_error(m_tls->session, done);
            if (failure == SSL_ERROR_WANT_READ || failure == SSL_ERROR_WANT_WRITE) {
                if (!TRY(wait_ready(m_fd, failure == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)))
                    return timed_out();
                continue;
            }
            // A TLS close_notify from the server ends the stream, reported as 0 bytes read.
            if (failure == SSL_ERROR_ZERO_RETURN)
                return size_t { 0 };
            if (failure == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                return errno != 0 ? Result<size_t>(os_error(errno)) : Result<size_t>(size_t { 0 });
            // A server that closes without a TLS goodbye is an end of stream all the same.
            if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                return size_t { 0 };
            return make_error("TLS: " + openssl_error_text());
        }
    }
    // exchange clears the flag, so only the first read after a write polls before trying recv.
    if (std::exchange(m_answer_pending, false) && !TRY(wait_ready(m_fd, POLLIN, deadline)))
        return timed_out();
    while (true) {
        auto read = ::recv(m_fd, buffer, size, 0);
        // recv returns 0 at the end of the stream, and that 0 is passed up unchanged.
        if (read >= 0)
            return static_cast<size_t>(read);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return os_error(errno);
        if (!TRY(wait_ready(m_fd, POLLIN, deadline)))
            return timed_out();
    }
}

} // namespace velmora
