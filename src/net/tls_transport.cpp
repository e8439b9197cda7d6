// https over OpenSSL. The only file of the program that includes OpenSSL headers.
//
// The socket is reached through a small BIO of our own so that every write uses MSG_NOSIGNAL:
// a server that drops the connection mid-handshake must not raise SIGPIPE in the process.
#include "net/tls_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "log/debug_log.h"
#include "net/request_result.h"

namespace {

// State of the socket BIO: the descriptor and whether the peer has closed its side.
struct SocketBioState {
    int fd = -1;
    bool eof = false;
};

SocketBioState* StateOf(BIO* b) { return static_cast<SocketBioState*>(BIO_get_data(b)); }

int SocketBioWrite(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    ssize_t n = ::send(StateOf(b)->fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(b);
    }
    return static_cast<int>(n);
}

int SocketBioRead(BIO* b, char* data, int len) {
    BIO_clear_retry_flags(b);
    ssize_t n = ::recv(StateOf(b)->fd, data, static_cast<std::size_t>(len), 0);
    if (n == 0) StateOf(b)->eof = true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(b);
    }
    return static_cast<int>(n);
}

long SocketBioCtrl(BIO* b, int cmd, long /*num*/, void* /*ptr*/) {
    if (cmd == BIO_CTRL_FLUSH) return 1;
    if (cmd == BIO_CTRL_EOF) return StateOf(b)->eof ? 1 : 0;
    return 0;
}

int SocketBioDestroy(BIO* b) {
    delete StateOf(b);
    BIO_set_data(b, nullptr);
    return 1;
}

// The BIO method is made once and lives as long as the process.
BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* sMethod = nullptr;
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vexlink socket");
        if (m == nullptr) return;
        BIO_meth_set_write(m, SocketBioWrite);
        BIO_meth_set_read(m, SocketBioRead);
        BIO_meth_set_ctrl(m, SocketBioCtrl);
        BIO_meth_set_destroy(m, SocketBioDestroy);
        sMethod = m;
    });
    return sMethod;
}

BIO* NewSocketBio(int fd) {
    BIO_METHOD* method = SocketBioMethod();
    if (method == nullptr) return nullptr;
    BIO* b = BIO_new(method);
    if (b == nullptr) return nullptr;
    auto* state = new SocketBioState;
    state->fd = fd;
    BIO_set_data(b, state);
    BIO_set_init(b, 1);
    return b;
}

struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

Deadline After(int timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Writes "TLS failure: <what>: <OpenSSL's reason>" to the debug log.
void LogTLSFailure(const char* what, const SSL* ssl) {
    char reason[256] = "";
    long verify = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verify != X509_V_OK) {
        std::snprintf(reason, sizeof reason, "%s", X509_verify_cert_error_string(verify));
    } else if (unsigned long err = ERR_peek_last_error(); err != 0) {
        ERR_error_string_n(err, reason, sizeof reason);
    } else {
        std::snprintf(reason, sizeof reason, "no answer in time or the connection was closed");
    }
    char line[512];
    std::snprintf(line, sizeof line, "TLS failure: %s: %s", what, reason);
    MsgLog(line);
    ERR_clear_error();
}

// Waits for what the last SSL call asked for. False on any other error or at the deadline.
bool WaitForSsl(SSL* ssl, int fd, int ret, Deadline deadline) {
    int err = SSL_get_error(ssl, ret);
    if (err == SSL_ERROR_WANT_READ) return WaitForSocket(fd, POLLIN, deadline);
    if (err == SSL_ERROR_WANT_WRITE) return WaitForSocket(fd, POLLOUT, deadline);
    return false;
}

CtxPtr MakeContext(const std::string& caFile) {
    CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // A server that closes after its answer without close_notify still ends the answer.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    int loaded = !caFile.empty() ? SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr)
                                 : SSL_CTX_set_default_verify_paths(ctx.get());
    if (loaded != 1) {
        LogTLSFailure("no trusted certificates could be loaded", nullptr);
        return nullptr;
    }
    return ctx;
}

// Sets the name the server is asked for (SNI, names only) and the name or address that its
// certificate must carry.
bool SetPeerName(SSL* ssl, const char* host) {
    in6_addr a6{};
    in_addr a4{};
    bool isAddress = inet_pton(AF_INET, host, &a4) == 1 || inet_pton(AF_INET6, host, &a6) == 1;
    if (isAddress) {
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    }
    return SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
}

// Lets go of OpenSSL's per-thread state (error queue, random generators) of the calling thread
// once a check is over. The worker thread may otherwise end while the process is exiting, with
// that state never released.
struct ThreadStateRelease {
    ThreadStateRelease() = default;
    ~ThreadStateRelease() { OPENSSL_thread_stop(); }
    ThreadStateRelease(const ThreadStateRelease&) = delete;
    ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
};

class TlsTransport : public Transport {
  public:
    TlsTransport(SocketHandle sock, CtxPtr ctx, SslPtr ssl)
        : sock_(std::move(sock)), ctx_(std::move(ctx)), ssl_(std::move(ssl)) {}
    ~TlsTransport() override {
        (void)SSL_shutdown(ssl_.get());  // one close_notify, never waited for
        ERR_clear_error();
    }
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    bool SendAll(const char* data, std::size_t len, int timeoutMs) override {
        Deadline deadline = After(timeoutMs);
        while (len > 0) {
            int chunk = len > INT_MAX ? INT_MAX : static_cast<int>(len);
            ERR_clear_error();
            int n = SSL_write(ssl_.get(), data, chunk);
            if (n > 0) {
                data += n;
                len -= static_cast<std::size_t>(n);
            } else if (!WaitForSsl(ssl_.get(), sock_.Get(), n, deadline)) {
                ERR_clear_error();
                return false;
            }
        }
        return true;
    }

    long Receive(char* buf, std::size_t len, int timeoutMs) override {
        Deadline deadline = After(timeoutMs);
        int chunk = len > INT_MAX ? INT_MAX : static_cast<int>(len);
        for (;;) {
            ERR_clear_error();
            int n = SSL_read(ssl_.get(), buf, chunk);
            if (n > 0) return n;
            int err = SSL_get_error(ssl_.get(), n);
            if (err == SSL_ERROR_ZERO_RETURN) return 0;
            if (!WaitForSsl(ssl_.get(), sock_.Get(), n, deadline)) {
                ERR_clear_error();
                return -1;
            }
        }
    }

  private:
    ThreadStateRelease release_;  // declared first: runs after everything else is gone
    SocketHandle sock_;           // closed after the SSL objects are gone
    CtxPtr ctx_;
    SslPtr ssl_;
};

int Handshake(SocketHandle sock, const char* host, int timeoutMs, const std::string& caFile,
              std::unique_ptr<Transport>* transport) {
    ERR_clear_error();
    CtxPtr ctx = MakeContext(caFile);
    if (!ctx) return URL_TLS_FAILED;
    SslPtr ssl(SSL_new(ctx.get()));
    if (!ssl || !SetPeerName(ssl.get(), host)) {
        LogTLSFailure("setting up the connection", ssl.get());
        return URL_TLS_FAILED;
    }
    BIO* bio = NewSocketBio(sock.Get());
    if (bio == nullptr) {
        LogTLSFailure("setting up the connection", ssl.get());
        return URL_TLS_FAILED;
    }
    SSL_set_bio(ssl.get(), bio, bio);  // the SSL object owns the BIO from here on

    Deadline deadline = After(timeoutMs);
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(ssl.get());
        if (r == 1) break;
        if (!WaitForSsl(ssl.get(), sock.Get(), r, deadline)) {
            LogTLSFailure("handshake", ssl.get());
            return URL_TLS_FAILED;
        }
    }
    *transport = std::make_unique<TlsTransport>(std::move(sock), std::move(ctx), std::move(ssl));
    return 0;
}

}  // namespace

int StartTLS(SocketHandle sock, const char* host, int timeoutMs, const std::string& caFile,
             std::unique_ptr<Transport>* transport) {
    int rc = Handshake(std::move(sock), host, timeoutMs, caFile, transport);
    if (rc != 0) OPENSSL_thread_stop();  // nothing of the attempt is left; see ThreadStateRelease
    return rc;
}
