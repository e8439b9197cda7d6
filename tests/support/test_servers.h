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

// nginx in the foreground, one process, everything in a temporary directory:
//   plain http on HttpPort(), https on HttpsPort() with a certificate for 127.0.0.1 and
//   localhost from the test authority CAFile(), https on WrongNamePort() with a certificate
//   (same authority) for other.example only.
// Pages: /ok.html (200), /new/page.html (200), /old.html (301 to /new/page.html), anything
// else 404. OtherCAFile() is an authority that signed none of the certificates.
class NginxServer {
  public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& Error() const { return error_; }
    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }
    int WrongNamePort() const { return wrongNamePort_; }
    std::string CAFile() const { return dir_.Path("ca.pem"); }
    std::string OtherCAFile() const { return dir_.Path("other-ca.pem"); }
    // nginx's access log: one line per request served so far.
    std::string AccessLog() const { return ReadWholeFile(dir_.Path("access.log")); }

  private:
    bool MakeCertificates();
    bool Start();

    TempTree dir_;
    std::string error_;
    pid_t pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    int wrongNamePort_ = 0;
};

// The nginx shared by every test of this program: started at the first call, stopped when the
// program ends.
NginxServer& SharedNginx();

// A scripted server: accepts up to maxConnections connections on 127.0.0.1 (one at a time),
// reads each request up to its empty line (at most 2 s), records it, and hands the connected
// socket to the script. It stops by itself after lifetimeSeconds, and at once when destroyed.
class ScriptedServer {
  public:
    // The script gets the connected socket and a flag that turns true when the server stops.
    using Script = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    // What the server reads before the script runs: the request, or nothing (for scripts that
    // act before a request could have arrived, such as a TLS handshake that never comes).
    enum class Reads { Request, Nothing };

    explicit ScriptedServer(Script script, Reads reads = Reads::Request, int maxConnections = 4,
                            int lifetimeSeconds = 20);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The requests received so far, byte for byte.
    std::vector<std::string> Requests();

  private:
    void Run(int maxConnections, int lifetimeSeconds);

    Script script_;
    bool readRequest_ = true;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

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
