#include "support/site_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/test_servers.h"

extern char** environ;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

bool Listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

SiteServer::SiteServer(const std::string& root, const std::string& serverBlock, Scheme scheme)
    : https_(scheme == Scheme::kHttps) {
    if (access(kNginx, X_OK) != 0) {
        error_ = std::string(kNginx) + " is missing: install nginx-light (scripts/setup.sh)";
        return;
    }
    // FreePort has closed its socket again by the time it returns, so that nginx can bind the
    // number itself.
    port_ = FreePort();
    const std::string d = dir_.Root() + "/";
    // nginx makes the last directory of each temp path below, but not its parent.
    dir_.Write("tmp/", "");
    std::string listen = "    listen 127.0.0.1:";
    listen += std::to_string(port_);
    if (https_) {
        dir_.Write("certs/", "");
        error_ = MakeTestCertificates(d + "certs");
        if (!error_.empty()) return;
        caFile_ = d + "certs/ca.pem";
        otherCAFile_ = d + "certs/other-ca.pem";
        listen += " ssl http2;\n    ssl_certificate " + d + "certs/server.pem;\n";
        listen += "    ssl_certificate_key " + d + "certs/server.key;\n";
    } else {
        listen += ";\n";
    }
    // With no daemon and no master process, the spawned child is the server itself, so pid_ is the
    // process to wait for and to signal.
    std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    conf += "pid " + d + "nginx.pid;\nerror_log " + d + "error.log warn;\n";
    conf += "events { worker_connections 256; }\nhttp {\n";
    // A GET of /a.html that succeeds is logged as "GET /a.html 200", the form AccessLog hands out.
    conf += "  log_format crawl '$request_method $request_uri $status';\n";
    conf += "  access_log " + d + "access.log crawl;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf += std::string("  ") + t + "_temp_path " + d + "tmp/" + t + ";\n";
    }
    conf += "  types { text/html html htm; text/css css; image/png png; application/xml xml;\n";
    conf += "          text/plain txt; application/gzip gz; }\n";
    conf += "  default_type application/octet-stream;\n  absolute_redirect off;\n";
    conf += "  server {\n" + listen;
    conf += "    root " + root + ";\n" + serverBlock + "\n  }\n}\n";
    dir_.Write("nginx.conf", conf);
    std::string prefix = d;
    std::string confPath = d + "nginx.conf";
    std::string errPath = d + "error.log";
    std::string outPath = d + "stderr.log";
    std::vector<char*> argv = {const_cast<char*>(kNginx), const_cast<char*>("-p"), prefix.data(),
                               const_cast<char*>("-c"),   confPath.data(),         nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    int rc = posix_spawn(&pid_, kNginx, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number and leaves pid_ without a usable value, so it goes back
    // to -1 for the destructor.
    if (rc != 0) {
        pid_ = -1;
        error_ = std::string("cannot start nginx: ") + std::strerror(rc);
        return;
    }
    // 750 rounds of 20 ms give nginx about 15 s. A successful waitpid has reaped the child, after
    // which its number may belong to another process; hence the -1.
    for (int i = 0; i < 750; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "nginx ended at start: " + dir_.Read("stderr.log") + dir_.Read("error.log");
            return;
        }
        if (Listening(port_)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // pid_ is kept here, so the destructor still stops the silent process.
    error_ = "nginx did not start listening: " + dir_.Read("error.log");
}

SiteServer::~SiteServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Allows about 5 s for an orderly end before SIGKILL; dir_ is removed only after this body.
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string SiteServer::Url(const std::string& path) const {
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::string SiteServer::AccessLog(int atLeast) const {
    std::string log;
    // When the 5 s run out the log is returned as it stands, perhaps with fewer than atLeast
    // lines.
    for (int i = 0; i < 250; ++i) {
        log = dir_.Read("access.log");
        if (Count(log, "\n") >= atLeast) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log;
}
