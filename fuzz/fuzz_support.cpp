#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "log/debug_log.h"

namespace fs = std::filesystem;

namespace {

// Big enough for every record one input can make; the pool only reserves address space.
constexpr ULONG kListPool = 64u * 1024 * 1024;
constexpr ULONG kDocumentPool = 4u * 1024 * 1024;

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

}  // namespace

void FuzzCheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

std::string AsText(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

const char* WriteScratchFile(const std::uint8_t* data, std::size_t size) {
    // One memory-backed file for the life of the process, opened by name through /proc so
    // that every reader gets a description of its own; nothing touches the disk.
    static const int fd = memfd_create("vexlink-fuzz", MFD_CLOEXEC);
    static const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) {
        std::perror("memfd");
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("memfd write");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    return name.c_str();
}

namespace {

// The scratch site: a directory of its own under the temporary directory.
std::string MakeSite() {
    std::string pattern = (fs::temp_directory_path() / "vexlink-fuzz-site-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    fs::path root(pattern);
    WriteFile(root / "docs/index.html", "<a href=\"sub/\">sub</a>");
    WriteFile(root / "docs/page.htm", "<img src=\"img.gif\">");
    WriteFile(root / "docs/img.gif", "GIF89a");
    WriteFile(root / "docs/sub/index.htm", "");
    WriteFile(root / "docs/sub/a b.html", "");
    WriteFile(root / "docs/sub/q?x.html", "");
    WriteFile(root / "docs/noindex/file.txt", "x");
    WriteFile(root / "docs/index.html.d/index.html", "");
    WriteFile(root / "icons/logo.gif", "GIF89a");
    WriteFile(root / "cgi-bin/run", "#!/bin/sh\n");
    fs::create_symlink("sub", root / "docs/link");
    return pattern;
}

// The profile's defaults without a debug log (every input would append to it) and without
// remote checks (no network: remote links are classified, never requested).
Settings FuzzSettings() {
    Settings settings;
    settings.debug = false;
    settings.checkLinks = false;
    return settings;
}

}  // namespace

FuzzJob::FuzzJob()
    : site_(MakeSite()),
      settings_(FuzzSettings()),
      mapper_(SiteRoots{"http://www.example.org", site_, site_ + "/docs"}, settings_),
      documents_(kDocumentPool) {
    ConfigureDebugLog(false, "");
    if (!documents_.Valid()) std::abort();
    Reset();
}

FuzzJob::~FuzzJob() {
    Drain();
    scan_.reset();
    tree_.reset();
    std::error_code ec;
    fs::remove_all(site_, ec);
}

void FuzzJob::Reset() {
    scan_.reset();
    tree_.reset();
    tree_ = std::make_unique<LinkList>(kListPool);
    if (!tree_->Valid()) std::abort();
    std::string index = site_ + "/docs/index.html";
    LinkRecord* root = tree_->Append("", index.c_str());
    if (root == nullptr) std::abort();
    document_ = tree_->AppendToChain(root, "index.html", index.c_str());
    if (document_ == nullptr) std::abort();
    root->status |= LLS_DIRECTORY;
    document_->status |= LLS_HTML;
    scan_ = std::make_unique<ScanContext>(ScanContext{settings_, mapper_, *tree_, documents_,
                                                      status_, cancel_, Roots().documentRoot});
}

int FuzzJob::Drain() {
    int count = 0;
    while (auto m = queue_.Pop(std::chrono::milliseconds(0))) {
        (void)m->Line();  // formatted as a front end shows it
        ++count;
    }
    return count;
}
