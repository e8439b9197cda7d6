// nginx serving a directory on 127.0.0.1 over plain http, or over https with a certificate of
// a test authority made for it, for the crawl tests: a site on disk whose crawl can be set
// beside the scan of the same tree. Extra lines of the server block (locations that redirect,
// answer by hand, ...) may be given.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_tree.h"

class SiteServer {
  public:
    enum class Scheme { kHttp, kHttps };

    // Serves root (its files by their names; .html, .css, .png, .xml, .txt, .gz with their
    // media types) with the lines of serverBlock inside the server block. kHttps: over TLS
    // (HTTP/2 and HTTP/1.1), with a certificate for 127.0.0.1 signed by CAFile().
    explicit SiteServer(const std::string& root, const std::string& serverBlock = "",
                        Scheme scheme = Scheme::kHttp);
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https) followed by path.
    std::string Url(const std::string& path) const;
    // kHttps: the test authority that signed the server's certificate (PEM), and one that
    // signed nothing; empty for kHttp.
    const std::string& CAFile() const { return caFile_; }
    const std::string& OtherCAFile() const { return otherCAFile_; }
    // One line per request served so far: "METHOD target status". nginx writes a line when the
    // request ends, a moment after its client has the answer: waits (at most 5 s) until the log
    // holds at least atLeast lines.
    std::string AccessLog(int atLeast = 0) const;

  private:
    TempTree dir_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool https_ = false;
    std::string caFile_;
    std::string otherCAFile_;
};
