/*
 * Provides the servers that network tests talk to, along with throwaway certificates and a scope
 * that redirects the debug log. NginxServer runs a real nginx with fixed redirect and error cases,
 * in a temporary directory of its own or in a shared one that a state file describes, so that
 * other programs can attach to it. ScriptedServer accepts connections on a thread of its own and
 * lets a script write raw bytes, or a handler answer each request on a thread per connection. Both
 * listen on loopback ports that the kernel chose, and a server's threads end through its stopping_
 * flag.
 */
#include "support/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "log/debug_log.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kOpenSSL = "/usr/bin/openssl";

using Clock = std::chrono::steady_clock;

// Port 0 asks the kernel to choose a free one at bind; FreePort and Listen rely on that.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Runs openssl with the arguments; empty when it worked, else its error output.
std::string OpenSSL(const std::vector<std::string>& args) {
    // A run stopped by the 60 s limit has status 137, so it is reported as a failure too.
    RunResult r = RunProgram(kOpenSSL, args, 60);
    if (r.status == 0) return "";
    return "openssl " + args[0] + " failed: " + r.err;
}

// Writes a file, making its directories; false when it could not be written.
bool WriteFile(const std::string& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing before the test flushes the buffer, so a full disk shows up in fail().
    out.close();
    return !out.fail();
}

// True when process pid is an nginx (not yet ended) that runs the configuration file conf, so
// that a state file left by an earlier run never makes us signal some other process.
bool IsNginxWithConfig(pid_t pid, const std::string& conf) {
    // kill treats zero and negative numbers as process groups, so such a pid must never get past
    // this check.
    if (pid <= 0 || conf.empty()) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = ReadWholeFile(proc + "/stat");
    // The line looks like "812 (nginx) S 1 ...". The name may itself hold a ")", hence the search
    // from the end; two characters on stands the state, where Z marks a process that has ended.
    const std::size_t paren = stat.rfind(')');  // the state letter follows the name's ")"
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') {
        return false;  // gone, or ended and not yet reaped
    }
    // Arguments in cmdline are each ended by a zero byte. With those bytes in the search the path
    // has to match a whole argument, so /a/nginx.conf is not found in /a/nginx.conf.old.
    const std::string cmdline = ReadWholeFile(proc + "/cmdline");
    const std::string nul(1, '\0');
    return cmdline.rfind(std::string(kNginx) + nul, 0) == 0 &&
           cmdline.find(nul + conf + nul) != std::string::npos;
}

// Stops an nginx that another program started (so this one cannot wait for it); true when it
// no longer runs.
bool StopNginxProcess(pid_t pid, const std::string& conf) {
    // Identity is checked again before each signal, as the number may have passed to another
    // process meanwhile. Each signal gets about 5 s (250 times 20 ms), and /proc is polled because
    // waitpid works only for children.
    for (int sig : {SIGTERM, SIGKILL}) {
        if (!IsNginxWithConfig(pid, conf)) return true;
        kill(pid, sig);
        for (int i = 0; i < 250 && IsNginxWithConfig(pid, conf); ++i) usleep(20000);
    }
    return !IsNginxWithConfig(pid, conf);
}

// The key=value lines of a state file; empty when it cannot be read.
std::map<std::string, std::string> ReadStateFile(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first "=" splits the line, so a path that contains one survives:
        // "conf=/a=b/nginx.conf" gives "/a=b/nginx.conf". Lines without one are skipped.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// A whole positive number below limit, else 0.
long PositiveNumber(const std::string& text, long limit) {
    // With limit 65536, "8080" gives 8080, while "80x", "-1", "65536" and an empty text give 0.
    // Too large a number comes back from strtol as LONG_MAX and fails the limit as well.
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n > 0 && n < limit ? n : 0;
}

}  // namespace

// Binds port 0 and reads back what the kernel chose; 0 means failure. The socket is closed before
// the return, so the number is not reserved and another process may take it before the caller
// binds.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// ---------------------------------------------------------------------------------------------
// nginx

NginxServer::NginxServer() : NginxServer(Mode::Own, "") {}

// Own works in a new temporary directory, Shared in the given one. Attached starts nothing and
// leaves the fields for FromStateFile to fill; it also turns off stopping, because that nginx
// belongs to someone else.
NginxServer::NginxServer(Mode mode, const std::string& dir) {
    if (mode == Mode::Attached) {
        stopWithObject_ = false;
        return;
    }
    if (mode == Mode::Own) {
        temp_ = std::make_unique<TempTree>();
        root_ = temp_->Root();
    } else {
        root_ = dir;
    }
    caFile_ = root_ + "/ca.pem";
    otherCAFile_ = root_ + "/other-ca.pem";
    accessLog_ = root_ + "/access.log";
    std::error_code ec;
    fs::create_directories(root_ + "/tmp", ec);
    if (ec || !WriteFile(root_ + "/www/ok.html", "<html><body>ok</body></html>\n") ||
        !WriteFile(root_ + "/www/new/page.html", "<html><body>moved here</body></html>\n")) {
        error_ = "cannot write the server's files in " + root_;
        return;
    }
    if (access(kNginx, X_OK) != 0) {
        error_ = std::string(kNginx) + " is missing: install nginx-light (scripts/setup.sh)";
        return;
    }
    if (access(kOpenSSL, X_OK) != 0) {
        error_ = std::string(kOpenSSL) + " is missing: install openssl (scripts/setup.sh)";
        return;
    }
    // Certificates do not depend on the ports, so they are made once, and each attempt below only
    // picks new ports and rewrites nginx.conf.
    if (!MakeCertificates()) return;
    // A port taken by someone else between FreePort and nginx's bind: try again with new ones.
    for (int attempt = 0; attempt < 3 && !Start(); ++attempt) {
    }
}

// This body runs before the members are destroyed, so an nginx of its own is gone before temp_
// removes the directory it writes to.
NginxServer::~NginxServer() {
    if (stopWithObject_) StopProcess();
}

// Works for a child of this program, which waitpid can reap. After 2 s (100 times 20 ms) SIGTERM
// gives way to SIGKILL, and pid_ at -1 turns a second call into a no-op.
void NginxServer::StopProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(20000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// nginx logs a request a little after answering it, so the log is read again until needle occurs
// atLeast times. Matches do not overlap, and counting stops once there are enough. After 5 s the
// log is returned as it is, so the caller still has to check it.
std::string NginxServer::AccessLogHolding(const std::string& needle, int atLeast) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::string log = AccessLog();
        int found = 0;
        for (std::size_t at = log.find(needle); at != std::string::npos && found < atLeast;
             at = log.find(needle, at + needle.size())) {
            ++found;
        }
        if (found >= atLeast || std::chrono::steady_clock::now() >= deadline) return log;
        usleep(20 * 1000);
    }
}

// The keys have to agree with those FromStateFile looks up. The conf path is there to recognise
// the process later, since a pid alone may have been reused.
std::string NginxServer::WriteStateFile(const std::string& path) const {
    std::string text;
    text += "pid=" + std::to_string(pid_) + "\n";
    text += "http_port=" + std::to_string(httpPort_) + "\n";
    text += "https_port=" + std::to_string(httpsPort_) + "\n";
    text += "wrong_name_port=" + std::to_string(wrongNamePort_) + "\n";
    text += "conf=" + root_ + "/nginx.conf\n";
    text += "ca_file=" + caFile_ + "\n";
    text += "other_ca_file=" + otherCAFile_ + "\n";
    text += "access_log=" + accessLog_ + "\n";
    // Written whole under another name first, so that a reader never sees half of it.
    const std::string partial = path + ".partial";
    std::error_code ec;
    if (!WriteFile(partial, text)) return "cannot write " + partial;
    // Both names lie in the same directory, so the rename replaces an old state file in one step.
    fs::rename(partial, path, ec);
    if (ec) return "cannot write " + path + ": " + ec.message();
    return "";
}

// Returns an attached server, or null with the reason in why. The checks go from the file itself
// to the process, the certificates and the ports, so the reason names the first thing that fails.
std::unique_ptr<NginxServer> NginxServer::FromStateFile(const std::string& path, std::string* why) {
    std::string ignored;
    if (why == nullptr) why = &ignored;
    std::map<std::string, std::string> v = ReadStateFile(path);
    if (v.empty()) {
        *why = "no state file " + path;
        return nullptr;
    }
    std::unique_ptr<NginxServer> s(new NginxServer(Mode::Attached, ""));
    // The limit keeps the value within pid_t. A missing key reads as an empty text and becomes 0,
    // which the completeness test below turns down.
    s->pid_ = static_cast<pid_t>(PositiveNumber(v["pid"], 1L << 30));
    s->httpPort_ = static_cast<int>(PositiveNumber(v["http_port"], 65536));
    s->httpsPort_ = static_cast<int>(PositiveNumber(v["https_port"], 65536));
    s->wrongNamePort_ = static_cast<int>(PositiveNumber(v["wrong_name_port"], 65536));
    s->caFile_ = v["ca_file"];
    s->otherCAFile_ = v["other_ca_file"];
    s->accessLog_ = v["access_log"];
    if (s->pid_ == 0 || s->httpPort_ == 0 || s->httpsPort_ == 0 || s->wrongNamePort_ == 0 ||
        s->caFile_.empty() || s->otherCAFile_.empty() || s->accessLog_.empty()) {
        *why = path + " is incomplete";
        return nullptr;
    }
    if (!IsNginxWithConfig(s->pid_, v["conf"])) {
        *why = "the nginx of " + path + " (process " + v["pid"] + ") no longer runs";
        return nullptr;
    }
    if (access(s->caFile_.c_str(), R_OK) != 0 || access(s->otherCAFile_.c_str(), R_OK) != 0) {
        *why = "the certificates named in " + path + " are missing";
        return nullptr;
    }
    // A matching process proves nothing about the port numbers in the file, so each one is tried.
    if (!CanConnect(s->httpPort_) || !CanConnect(s->httpsPort_) || !CanConnect(s->wrongNamePort_)) {
        *why = "the nginx of " + path + " does not answer on its ports";
        return nullptr;
    }
    return s;
}

std::string NginxServer::StartShared(const std::string& dir) {
    // The old server must stop first: remove_all would delete the state file, the only record of
    // its pid.
    std::string error = StopShared(dir);
    if (!error.empty()) return error;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) return "cannot make " + dir + ": " + ec.message();
    // The path is made absolute because it ends up in the state file and in nginx's arguments,
    // which are compared as text by programs that may run in another directory.
    NginxServer server(Mode::Shared, fs::absolute(dir).lexically_normal().string());
    if (!server.Error().empty()) return server.Error();
    error = server.WriteStateFile(StateFile(dir));
    if (!error.empty()) return error;  // the server stops with the object
    // Ownership is given up only after the state file is written. On each earlier return the
    // destructor still stops nginx, so none is left running without a record of it.
    server.stopWithObject_ = false;
    return "";
}

// Having no state file counts as success, so the call can be repeated. The file is removed only
// once the process is gone; after a failed stop it stays and a later call can try again.
std::string NginxServer::StopShared(const std::string& dir) {
    const std::string path = StateFile(dir);
    std::map<std::string, std::string> v = ReadStateFile(path);
    if (v.empty()) return "";  // nothing was started there
    const auto pid = static_cast<pid_t>(PositiveNumber(v["pid"], 1L << 30));
    if (!StopNginxProcess(pid, v["conf"])) {
        return "nginx (process " + v["pid"] + ") of " + path + " did not stop";
    }
    std::error_code ec;
    fs::remove(path, ec);
    return "";
}

// The static is set up once, on the first call, and destroyed at the end of the program. That
// stops an nginx started here but leaves an attached one running. When its own start failed the
// object is still returned, with the reason in its Error().
NginxServer& SharedNginx() {
    static std::unique_ptr<NginxServer> sServer = [] {
        const char* state = std::getenv("VEXLINK_TEST_NGINX_STATE");
        if (state != nullptr && *state != '\0') {
            std::string why;
            if (auto server = NginxServer::FromStateFile(state, &why)) return server;
            std::fprintf(stderr, "note: %s; this program starts an nginx of its own\n",
                         why.c_str());
        }
        return std::unique_ptr<NginxServer>(new NginxServer());
    }();
    return *sServer;
}

std::string MakeTestCertificates(const std::string& dir) {
    const std::string d = dir + "/";
    if (!WriteFile(d + "server.ext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "extendedKeyUsage=serverAuth\n") ||
        !WriteFile(d + "wrong.ext",
                   "subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n"
                   "extendedKeyUsage=serverAuth\n")) {
        return "cannot write the certificate extensions in " + dir;
    }
    if (access(kOpenSSL, X_OK) != 0) {
        return std::string(kOpenSSL) + " is missing: install openssl (scripts/setup.sh)";
    }
    // -nodes leaves the keys without a passphrase, which nginx would otherwise ask for at its
    // start.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};
    auto makeCA = [&](const std::string& name, const std::string& cn) {
        std::vector<std::string> args = {"req", "-x509"};
        args.insert(args.end(), ec.begin(), ec.end());
        args.insert(args.end(),
                    {"-keyout", d + name + ".key", "-out", d + name + ".pem", "-days", "2", "-subj",
                     "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"});
        return OpenSSL(args);
    };
    // Takes two steps: a request with a new key, then its signing by ca, whose files must exist by
    // then. The names come from the .ext file given at signing, as "x509 -req" does not carry
    // extensions over from the request by default.
    auto makeServer = [&](const std::string& name) {
        std::vector<std::string> req = {"req", "-new"};
        req.insert(req.end(), ec.begin(), ec.end());
        req.insert(req.end(), {"-keyout", d + name + ".key", "-out", d + name + ".csr", "-subj",
                               "/CN=" + name});
        std::string err = OpenSSL(req);
        if (!err.empty()) return err;
        return OpenSSL({"x509", "-req", "-in", d + name + ".csr", "-CA", d + "ca.pem", "-CAkey",
                        d + "ca.key", "-CAcreateserial", "-out", d + name + ".pem", "-days", "2",
                        "-extfile", d + name + ".ext"});
    };
    // The braced list runs all four calls in this order before the loop looks at any result, so ca
    // is made before it signs. If ca fails the later calls fail as well, but its error is the one
    // returned.
    for (auto err : {makeCA("ca", "Vexlink Test CA"), makeCA("other-ca", "Untrusted Test CA"),
                     makeServer("server"), makeServer("wrong")}) {
        if (!err.empty()) return err;
    }
    return "";
}

bool NginxServer::MakeCertificates() {
    error_ = MakeTestCertificates(root_);
    return error_.empty();
}

// Makes one attempt with three new ports and returns true only when all of them accept
// connections. On failure the reason is in error_ and no nginx is left behind, so the caller can
// simply call again.
bool NginxServer::Start() {
    httpPort_ = FreePort();
    httpsPort_ = FreePort();
    wrongNamePort_ = FreePort();
    const std::string d = root_ + "/";
    std::string conf;
    // A single process in the foreground keeps pid_ equal to the server and its command line as it
    // was spawned, which IsNginxWithConfig depends on.
    conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    conf += "pid " + d + "nginx.pid;\nerror_log " + d + "error.log warn;\n";
    conf += "events { worker_connections 64; }\nhttp {\n";
    conf += "  access_log " + d + "access.log;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf += std::string("  ") + t + "_temp_path " + d + "tmp/" + t + ";\n";
    }
    // Redirects keep their Location as written below, with no scheme, host or port put in front.
    conf += "  default_type text/html;\n  absolute_redirect off;\n";
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n";
    conf += "    listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl http2;\n";
    conf += "    ssl_certificate " + d + "server.pem;\n";
    conf += "    ssl_certificate_key " + d + "server.key;\n";
    conf += "    root " + d + "www;\n";
    conf += "    location = /old.html { return 301 /new/page.html; }\n";
    // This answer leads to /old.html and from there to /new/page.html: two permanent redirects in
    // a row.
    conf += "    location = /two-hops.html { return 301 /old.html; }\n";
    conf += "    location = /to-missing.html { return 301 /missing.html; }\n";
    conf += "    location = /permanent-then-found.html { return 308 /found-then-new.html; }\n";
    conf += "    location = /found-then-new.html { return 302 /new/page.html; }\n";
    // The Location is relative to the request's directory, so "page.html" under /new/ means
    // /new/page.html.
    conf += "    location = /new/relative.html { return 302 page.html; }\n";
    conf += "    location = /loop/a.html { return 302 /loop/b.html; }\n";
    conf += "    location = /loop/b.html { return 302 /loop/a.html; }\n";
    // Each answer adds an x, from /deep/ to /deep/x to /deep/xx. No address comes twice, so only a
    // limit on the number of hops ends the chain, unlike the loop above.
    conf += "    location ~ ^/deep/(.*)$ { return 302 /deep/x$1; }\n";
    // This answer has a Location but is not a redirect, so a client has to go by the status.
    conf += "    location = /created.html { add_header Location /new/page.html; return 201; }\n";
    // The text looks like a header line but stands in the body. The doubled backslash leaves \n in
    // the file for nginx to turn into a line break.
    conf += "    location = /paris.html { return 200 \"Location: Paris\\n\"; }\n";
    // This page and the next refuse HEAD yet answer GET with 200, so a client that tries only HEAD
    // would take a good page for a broken one.
    conf += "    location = /head-405.html {\n";
    conf += "      if ($request_method = HEAD) { return 405; }\n";
    conf += "      return 200 \"Location: Paris\\n\";\n    }\n";
    conf += "    location = /head-501.html {\n";
    conf += "      if ($request_method = HEAD) { return 501; }\n";
    conf += "      return 200 \"ok\\n\";\n    }\n  }\n";
    // The certificate here comes from the same authority but names another host, so a client that
    // trusts ca fails on the name alone.
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(wrongNamePort_) + " ssl;\n";
    conf += "    ssl_certificate " + d + "wrong.pem;\n";
    conf += "    ssl_certificate_key " + d + "wrong.key;\n";
    conf += "    root " + d + "www;\n  }\n}\n";
    if (!WriteFile(d + "nginx.conf", conf)) {
        error_ = "cannot write " + d + "nginx.conf";
        return false;
    }

    std::string prefix = d;
    std::string confPath = d + "nginx.conf";
    std::string errPath = d + "error.log";
    std::string stderrPath = d + "stderr.log";
    // The pointers lead into the strings above, which must stay unchanged until the spawn. -e
    // sends messages from before the configuration is read to the same error.log.
    std::vector<char*> argv = {
        const_cast<char*>(kNginx), const_cast<char*>("-p"), prefix.data(),  const_cast<char*>("-c"),
        confPath.data(),           const_cast<char*>("-e"), errPath.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of ours stays open in nginx: a fixture's server outlives the program that started
    // it, and ctest waits for the end of a test's output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Outputs 1 and 2 are opened separately on one file; appending keeps them from overwriting
    // each other, and keeps the text of an earlier attempt.
    posix_spawn_file_actions_addopen(&actions, 1, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kNginx, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error_ = std::string("cannot start nginx: ") + std::strerror(rc);
        return false;
    }
    // pid_ is set only after a successful spawn, so StopProcess never signals a number that
    // posix_spawn left undefined.
    pid_ = pid;
    auto until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until) {
        // The child is checked before the ports, so when it could not bind, its own message is
        // reported without waiting out the 15 s.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "nginx ended at start: " + ReadWholeFile(stderrPath) + ReadWholeFile(errPath);
            return false;
        }
        if (CanConnect(httpPort_) && CanConnect(httpsPort_) && CanConnect(wrongNamePort_)) {
            // An earlier attempt may have left its message here, and a non-empty error_ means the
            // server is unusable.
            error_.clear();
            return true;
        }
        usleep(20000);
    }
    error_ = "nginx did not start listening: " + ReadWholeFile(errPath);
    // Stopping the silent process lets the next attempt write its files with no other nginx on
    // them.
    StopProcess();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Scripted servers

ScriptedServer::ScriptedServer(Script script, Reads reads, int maxConnections, int lifetimeSeconds)
    : script_(std::move(script)), readRequest_(reads == Reads::Request) {
    // Listening begins before the thread does, so port_ is fixed and the kernel already queues
    // clients when the constructor returns. If it fails no thread is started, which the destructor
    // allows for.
    if (!Listen(false)) return;
    thread_ = std::thread(
        [this, maxConnections, lifetimeSeconds] { Run(maxConnections, lifetimeSeconds); });
}

ScriptedServer::ScriptedServer(Handler handler, HandlerOptions options)
    : handler_(std::move(handler)), keepAlive_(options.keepAlive), ipv6_(options.ipv6) {
    // options is copied into the thread, as the parameter is gone once the constructor returns.
    if (!Listen(options.ipv6)) return;
    thread_ = std::thread(
        [this, options] { RunHandlers(options.maxConnections, options.lifetimeSeconds); });
}

// Binds port 0 on the loopback address of the chosen family and reads the real port back into the
// same structure. On failure listenFd_ may stay open; the destructor closes it.
bool ScriptedServer::Listen(bool ipv6) {
    listenFd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    sockaddr_in a4 = Loopback(0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    sockaddr* a = ipv6 ? reinterpret_cast<sockaddr*>(&a6) : reinterpret_cast<sockaddr*>(&a4);
    socklen_t len = ipv6 ? sizeof a6 : sizeof a4;
    // A backlog that takes the connections of many checks opened at once.
    if (bind(listenFd_, a, len) != 0 || listen(listenFd_, 128) != 0 ||
        getsockname(listenFd_, a, &len) != 0) {
        return false;
    }
    port_ = ntohs(ipv6 ? a6.sin6_port : a4.sin_port);
    return true;
}

// The accepting thread is joined first, because only it adds to connections_; after that the list
// no longer changes and can be walked without a lock. The waits for clients last 50 ms at most, so
// stopping_ is soon noticed.
ScriptedServer::~ScriptedServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connections_) t.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::string ScriptedServer::Url(const std::string& path) const {
    return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) +
           path;
}

// The caller gets a copy made under the lock, as the server's threads may add requests meanwhile.
std::vector<std::string> ScriptedServer::Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

namespace {

// The method and target of a request's first line.
ScriptedServer::Request ReadRequestText(const std::string& text) {
    ScriptedServer::Request r;
    r.text = text;
    // For "GET /a.html HTTP/1.1" the method is GET and the target /a.html. With no line end the
    // whole text is the line, and with no blank the whole line is the method and the target stays
    // empty.
    const std::size_t lineEnd = text.find("\r\n");
    const std::string line = text.substr(0, lineEnd);
    const std::size_t blank = line.find(' ');
    r.method = line.substr(0, blank);
    if (blank != std::string::npos) {
        const std::size_t next = line.find(' ', blank + 1);
        r.target = line.substr(blank + 1, next == std::string::npos ? next : next - blank - 1);
    }
    return r;
}

}  // namespace

std::vector<ScriptedServer::Request> ScriptedServer::Received() {
    std::vector<Request> out;
    for (const std::string& text : Requests()) out.push_back(ReadRequestText(text));
    return out;
}

void ScriptedServer::Record(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(text);
}

// Serves one connection at a time on this thread; other clients wait in the backlog until the
// script returns. It ends after maxConnections, at the end of its lifetime or when stopping_ is
// set, and the last two are looked at between connections.
void ScriptedServer::Run(int maxConnections, int lifetimeSeconds) {
    auto until = Clock::now() + std::chrono::seconds(lifetimeSeconds);
    for (int served = 0; served < maxConnections && !stopping_ && Clock::now() < until;) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++served;
        ++accepted_;
        timeval sendLimit{2, 0};  // a client that stops reading never holds the server
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        std::string request;
        auto readUntil = Clock::now() + std::chrono::seconds(2);
        // Reading ends at the blank line after the headers, when the client closes, or after 2 s.
        // Whatever has come by then is recorded, even if it is empty or only half a request.
        while (readRequest_ && request.find("\r\n\r\n") == std::string::npos &&
               Clock::now() < readUntil) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        if (readRequest_) Record(request);
        script_(fd, stopping_);
        close(fd);
    }
}

// Only accepts; each connection is served on a thread of its own, so a slow handler does not hold
// up other clients.
void ScriptedServer::RunHandlers(int maxConnections, int lifetimeSeconds) {
    auto until = Clock::now() + std::chrono::seconds(lifetimeSeconds);
    for (int served = 0; served < maxConnections && !stopping_ && Clock::now() < until;) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++served;
        ++accepted_;
        timeval sendLimit{2, 0};  // a client that stops reading never holds the server
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        // fd is captured by value and now belongs to the new thread, which closes it.
        connections_.emplace_back([this, fd] { ServeConnection(fd); });
    }
    // The end of the server's life ends the connections still open too.
    while (!stopping_ && Clock::now() < until) usleep(20000);
    // Reached at the end of the lifetime too, where this flag is what makes idle connection
    // threads leave their wait.
    stopping_ = true;
}

// buffer lives as long as the connection: bytes of a next request that came with this one are kept
// and served in the next round, without another read. The request ends at the blank line, so a
// body would be taken for the start of the next one.
void ScriptedServer::ServeConnection(int fd) {
    std::string buffer;
    for (;;) {
        std::size_t end;
        // The search comes before the test of stopping_, so end is set in each round and npos
        // after the loop can only mean a stop.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos && !stopping_) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                close(fd);
                return;
            }
            buffer.append(buf, static_cast<std::size_t>(n));
        }
        if (end == std::string::npos) break;  // stopping
        const std::string text = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        Record(text);
        // Keeps the highest number of handlers running at once. A failed exchange loads the
        // current value into most: with now at 3 and most at 1 it writes 3, but if another thread
        // has just stored 4, the loop ends and the 4 stays.
        int now = ++busy_;
        for (int most = mostAtOnce_; now > most && !mostAtOnce_.compare_exchange_weak(most, now);) {
        }
        handler_(fd, ReadRequestText(text), stopping_);
        --busy_;
        if (!keepAlive_) break;
    }
    close(fd);
}

namespace {

// Sends all of text unless the client has gone; false when it has.
bool SendAllOf(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error where SIGPIPE would end
        // the test program. send may take only a part, so the rest goes in the next round. The 2 s
        // send limit set at accept also ends up here as false.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The pause falls between pieces, not before the first: three pieces with 100 ms take about 200
// ms. The script owns copies, as it runs after this call has returned.
ScriptedServer::Script SendPieces(std::vector<std::string> pieces, int pauseMs) {
    return [pieces, pauseMs](int fd, const std::atomic<bool>&) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
            if (!SendAllOf(fd, pieces[i])) return;
        }
    };
}

ScriptedServer::Script SendText(std::string text) { return SendPieces({std::move(text)}); }

// The empty script returns at once and Run then closes the connection, so the client sees it end
// without a byte of answer.
ScriptedServer::Script CloseAtOnce() {
    return [](int, const std::atomic<bool>&) {};
}

// Holds the connection open and silent until the server is stopped. Under Run this also occupies
// the only serving thread.
ScriptedServer::Script NeverAnswer() {
    return [](int, const std::atomic<bool>& stopping) {
        while (!stopping) usleep(20000);
    };
}

ScriptedServer::Script SendRepeated(std::string text, int count) {
    return [text, count](int fd, const std::atomic<bool>& stopping) {
        // stopping is checked before each copy, so a large count does not delay the server's end
        // for long.
        for (int i = 0; i < count && !stopping; ++i) {
            if (!SendAllOf(fd, text)) return;
        }
    };
}

// Builds only the head; the caller sends the bodyLength bytes itself. Each line in headers must
// bring its own line end: status 200, no headers and length 2 give "HTTP/1.1 200 Scripted",
// "Content-Length: 2" and a blank line.
std::string ScriptedAnswer(int status, const std::string& headers, std::size_t bodyLength) {
    return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headers +
           "Content-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
}

// Waits at most 100 ms at a time for room and then sends without blocking, so a client that stops
// reading cannot keep the handler from seeing stopping. True only when all of data was handed
// over.
bool SendUnlessStopped(int fd, const std::string& data, const std::atomic<bool>& stopping) {
    std::size_t done = 0;
    while (done < data.size() && !stopping) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == data.size();
}

namespace {

// True when the peer has closed the connection (or it failed).
bool PeerClosed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLERR | POLLHUP)) return true;
    char c;
    // Peeking leaves the byte for the next real read. Zero means the peer closed in an orderly
    // way; data still waiting hides that close until it has been read.
    return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

// True when the whole pause went by, false as soon as the server stops or the client leaves. Both
// are checked about every 20 ms, so a long pause does not hold up the destructor.
bool PauseUnlessClosed(int fd, int ms, const std::atomic<bool>& stopping) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (stopping || PeerClosed(fd)) return false;
        usleep(20000);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

DebugLogScope::DebugLogScope() : oldEnabled_(DebugLogEnabled()), oldLogName_(DebugLogName()) {
    // The old settings were read in the initializer list, before this call replaces them. The name
    // is built by plain joining, so the folder needs its final "/".
    ConfigureDebugLog(true, dir_.Root() + "/");
    ResetDebugLogRun();
}

DebugLogScope::~DebugLogScope() {
    // The log's name is its folder followed by "VEXLINK.DBG".
    const std::size_t suffix = std::string("VEXLINK.DBG").size();
    // "/tmp/a/VEXLINK.DBG" loses its last 11 characters and gives "/tmp/a/", the form
    // ConfigureDebugLog was given above.
    std::string folder =
        oldLogName_.size() >= suffix ? oldLogName_.substr(0, oldLogName_.size() - suffix) : "";
    // The old folder is put back while dir_ still exists, so the log never points into a removed
    // directory.
    ConfigureDebugLog(oldEnabled_, folder);
    ResetDebugLogRun();
}
