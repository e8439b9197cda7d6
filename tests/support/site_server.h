// nginx serving a directory on 127.0.0.1 over plain http, for the crawl tests: a site on disk
// whose crawl can be set beside the scan of the same tree. Extra lines of the server block
// (locations that redirect, answer by hand, ...) may be given.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_tree.h"

class SiteServer {
  public:
    // Serves root (its files by their names; .html, .css, .png, .xml, .txt, .gz with their
    // media types) with the lines of serverBlock inside the server block.
    explicit SiteServer(const std::string& root, const std::string& serverBlock = "");
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string Url(const std::string& path) const;
    // One line per request served so far: "METHOD target status". nginx writes a line when the
    // request ends, a moment after its client has the answer: waits (at most 5 s) until the log
    // holds at least atLeast lines.
    std::string AccessLog(int atLeast = 0) const;

  private:
    TempTree dir_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
};
