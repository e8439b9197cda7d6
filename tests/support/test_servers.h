// Servers on 127.0.0.1 for the remote-check tests: Debian's nginx with its own configuration
// and certificates made at test time, and small scripted servers for answers nginx never gives.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int FreePort();

// Makes, with openssl, a test authority and certificates signed by it in the directory dir:
// ca.pem (the authority "Vexlink Test CA"), server.pem and server.key for 127.0.0.1 and
// localhost, wrong.pem and wrong.key for other.example only, and other-ca.pem, an authority
// that signed none of them. Empty when all went well, else why not.
std::string MakeTestCertificates(const std::string& dir);

// nginx in the foreground, one process, everything in one directory:
//   plain http on HttpPort(), https on HttpsPort() with a certificate for 127.0.0.1 and
//   localhost from the test authority CAFile(), https on WrongNamePort() with a certificate
//   (same authority) for other.example only.
// https speaks HTTP/2 as well as HTTP/1.1. Pages: /ok.html (200), /new/page.html (200),
// /old.html (301 to /new/page.html), anything else 404, and answers for the remote checks:
//   /two-hops.html      301 to /old.html
//   /to-missing.html    301 to /missing.html (a 404)
//   /new/relative.html  302 to "page.html" (relative to its own folder)
//   /loop/a.html        302 to /loop/b.html, which is 302 to /loop/a.html
//   /deep/...           302 to /deep/x... (one more "x" each time, never ending)
//   /created.html       201 with a Location of /new/page.html
//   /paris.html         200 whose body reads "Location: Paris"
//   /head-405.html      405 to a HEAD, 200 (the body "Location: Paris") to a GET
//   /head-501.html      501 to a HEAD, 200 to a GET
// OtherCAFile() is an authority that signed none of the certificates.
//
// A server either belongs to this object (started in a temporary directory, stopped with it)
// or is the one that the ctest fixture started for the whole test run (see SharedNginx).
class NginxServer {
  public:
    // Starts a server of its own in a temporary directory.
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& Error() const { return error_; }
    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }
    int WrongNamePort() const { return wrongNamePort_; }
    const std::string& CAFile() const { return caFile_; }
    const std::string& OtherCAFile() const { return otherCAFile_; }
    // nginx's access log: one line per request served so far (by every test that uses it).
    std::string AccessLog() const { return ReadWholeFile(accessLog_); }
    // nginx writes a request's line when the request ends, which can be a moment after its
    // client has the answer: the log once it holds needle at least atLeast times, or as it is
    // after 5 s.
    std::string AccessLogHolding(const std::string& needle, int atLeast = 1) const;

    // The ctest fixture (tests/support/fixture/nginx_fixture.cpp). StartShared empties dir,
    // starts a server there that goes on running when this program ends, and writes its process,
    // ports and file paths to StateFile(dir); it first stops a server that an earlier run left
    // there. StopShared stops the server of StateFile(dir) if it still runs. Both return an
    // empty text when all went well, else what went wrong.
    static std::string StartShared(const std::string& dir);
    static std::string StopShared(const std::string& dir);
    static std::string StateFile(const std::string& dir) { return dir + "/state"; }
    // The server that a state file describes; null (and why in *why) when the file is missing
    // or incomplete or its server no longer runs and answers.
    static std::unique_ptr<NginxServer> FromStateFile(const std::string& path, std::string* why);

  private:
    // Own: a temporary directory, stopped with the object. Shared: a given directory, left
    // running. Attached: a server that runs already (the fields come from a state file).
    enum class Mode { Own, Shared, Attached };
    NginxServer(Mode mode, const std::string& dir);
    bool MakeCertificates();
    bool Start();
    void StopProcess();
    std::string WriteStateFile(const std::string& path) const;

    std::unique_ptr<TempTree> temp_;  // only for a server of its own
    std::string root_;                // the server's directory
    bool stopWithObject_ = true;
    std::string error_;
    pid_t pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    int wrongNamePort_ = 0;
    std::string caFile_;
    std::string otherCAFile_;
    std::string accessLog_;
};

// The nginx shared by every test of this program. When the environment variable
// VEXLINK_TEST_NGINX_STATE names a valid state file (ctest sets it on the tests that need the
// nginx fixture), the fixture's server of the whole test run; else one of its own, started at
// the first call and stopped when the program ends (a test program run by hand).
NginxServer& SharedNginx();

// A scripted server on 127.0.0.1 (or [::1]), in one of two kinds:
// - a script server: accepts up to maxConnections connections one at a time, reads each request
//   up to its empty line (at most 2 s), records it, hands the connected socket to the script and
//   closes it when the script returns;
// - a handler server: serves each connection on a thread of its own, side by side; reads each
//   request, records it, hands it to the handler, and with keep-alive reads the next request on
//   the same connection (until the client closes it or the server stops).
// It stops by itself after lifetimeSeconds, and at once when destroyed.
class ScriptedServer {
  public:
    // The script gets the connected socket and a flag that turns true when the server stops.
    using Script = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    // What the server reads before the script runs: the request, or nothing (for scripts that
    // act before a request could have arrived, such as a TLS handshake that never comes).
    enum class Reads { Request, Nothing };

    // A request as the server read it.
    struct Request {
        std::string method;  // "HEAD", "GET", ...
        std::string target;  // the request line's target: "/a/b.html?x=1"
        std::string text;    // every byte up to and with the empty line
    };
    // Answers one request on the connection fd.
    using Handler =
        std::function<void(int fd, const Request& request, const std::atomic<bool>& stopping)>;
    struct HandlerOptions {
        bool keepAlive = false;  // read further requests on a connection (HTTP/1.1 keep-alive)
        bool ipv6 = false;       // listen on [::1] instead of 127.0.0.1
        int maxConnections = 1000;
        int lifetimeSeconds = 20;
    };

    explicit ScriptedServer(Script script, Reads reads = Reads::Request, int maxConnections = 4,
                            int lifetimeSeconds = 20);
    ScriptedServer(Handler handler, HandlerOptions options);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // 0 when the server could not listen.
    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The requests received so far, byte for byte.
    std::vector<std::string> Requests();
    // The requests received so far, read.
    std::vector<Request> Received();
    // Connections accepted so far.
    int Connections() const { return accepted_; }
    // The most requests that a handler server was answering at one moment.
    int MostAtOnce() const { return mostAtOnce_; }

  private:
    bool Listen(bool ipv6);
    void Run(int maxConnections, int lifetimeSeconds);
    void RunHandlers(int maxConnections, int lifetimeSeconds);
    void ServeConnection(int fd);
    void Record(const std::string& text);

    Script script_;
    Handler handler_;
    bool readRequest_ = true;
    bool keepAlive_ = false;
    bool ipv6_ = false;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> busy_{0};
    std::atomic<int> mostAtOnce_{0};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;  // of a handler server
    std::thread thread_;
};

// Options of a handler server that reads further requests on a connection (keep-alive).
inline ScriptedServer::HandlerOptions KeepAlive() {
    ScriptedServer::HandlerOptions options;
    options.keepAlive = true;
    return options;
}

// Scripts for ScriptedServer.
// Sends each piece with a pause between them, then closes.
ScriptedServer::Script SendPieces(std::vector<std::string> pieces, int pauseMs = 50);
// Sends text, then closes.
ScriptedServer::Script SendText(std::string text);
// Sends nothing and closes.
ScriptedServer::Script CloseAtOnce();
// Sends nothing and keeps the connection open until the server stops.
ScriptedServer::Script NeverAnswer();
// Sends the text (repeated count times) as long as the client reads, then closes.
ScriptedServer::Script SendRepeated(std::string text, int count);
// The header section of an HTTP/1.1 answer with the status, the extra header lines (each ending
// in CRLF) and a Content-Length of bodyLength.
std::string ScriptedAnswer(int status, const std::string& headers = "", std::size_t bodyLength = 0);

// Building blocks for scripts whose every wait is bounded, so that a client that never ends
// cannot hold a test either.
// Sends all of data unless the peer goes away or stopping is set. False when not all went out.
bool SendUnlessStopped(int fd, const std::string& data, const std::atomic<bool>& stopping);
// Sleeps ms milliseconds unless stopping is set or the peer closes first; false then.
bool PauseUnlessClosed(int fd, int ms, const std::atomic<bool>& stopping);

// Sets up a debug log in a temporary data directory and puts the previous state back.
class DebugLogScope {
  public:
    DebugLogScope();
    ~DebugLogScope();
    DebugLogScope(const DebugLogScope&) = delete;
    DebugLogScope& operator=(const DebugLogScope&) = delete;
    std::string Log() const { return dir_.Read("VEXLINK.DBG"); }

  private:
    TempTree dir_;
    bool oldEnabled_;
    std::string oldLogName_;
};
