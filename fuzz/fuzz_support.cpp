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

#include "config/settings.h"
#include "store/link_list.h"
#include "base/pool.h"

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

void Copy(char* field, std::size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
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

FuzzJob::FuzzJob() {
    gDebug = 0;       // no debug log: every input would append to it
    gCheckLinks = 0;  // no network: remote links are classified, never requested
    std::string pattern = (fs::temp_directory_path() / "vexlink-fuzz-site-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    site_ = pattern;
    fs::path root(site_);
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

    if (AllocInitSubMem(&global_, kGlobalPoolSize) != 0) std::abort();
    hib_ = NewInfoBlock(global_);
    if (hib_ == nullptr) std::abort();
    hib_->hwnd = &queue_;
    hib_->tnum = 1;
    Copy(hib_->ServerRoot, sizeof hib_->ServerRoot, site_);
    Copy(hib_->DocumentRoot, sizeof hib_->DocumentRoot, site_ + "/docs");
    Copy(hib_->ServerURL, sizeof hib_->ServerURL, "http://www.example.org");
    hib_->ServerURLLen = static_cast<ULONG>(std::strlen(hib_->ServerURL));
    Copy(hib_->SearchKey, sizeof hib_->SearchKey, "*.*");
    Copy(hib_->CurrentLocation, sizeof hib_->CurrentLocation, site_ + "/docs");
    PVOID frb = nullptr;
    if (AllocInitSubMem(&frb, kDocumentPool) != 0) std::abort();
    hib_->FRB = frb;
    Reset();
}

FuzzJob::~FuzzJob() {
    Drain();
    FreeLinkList(hib_->URL);
    FreeAllSubMem(hib_->FRB);
    FreeInfoBlock(hib_);
    FreeAllSubMem(global_);
    std::error_code ec;
    fs::remove_all(site_, ec);
}

void FuzzJob::Reset() {
    FreeLinkList(hib_->URL);
    hib_->URL = NewLinkList(kListPool);
    if (hib_->URL == nullptr) std::abort();
    PLL_R root = LLInsert(hib_->URL, "", (site_ + "/docs/index.html").c_str());
    document_ = LLInsertUnder(hib_->URL, root, "index.html", (site_ + "/docs/index.html").c_str());
    if (root == nullptr || document_ == nullptr) std::abort();
    root->Status |= LLS_DIRECTORY;
    document_->Status |= LLS_HTML;
    hib_->Parent = document_;
    hib_->AccessCount = 0;
    hib_->TreeAnchor = nullptr;
    hib_->Quit.store(0);
}

int FuzzJob::Drain() {
    int count = 0;
    char line[512];
    while (auto m = queue_.Pop(std::chrono::milliseconds(0))) {
        SetTextError(m->mp1, m->mp2, line);
        ++count;
    }
    return count;
}
