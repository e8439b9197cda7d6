#include "scan/document_prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>

#include "base/cancel.h"
#include "paths/link_mapping.h"

namespace {

// The directory part of a path, as the walk gives it to the document's links.
std::string_view LocationOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Installs the walk's file index on a thread of the prefetch, or an index of the thread's own.
class IndexOnThread {
  public:
    explicit IndexOnThread(TreeIndex* index) {
        if (index != nullptr) {
            scope_.emplace(*index);
        } else {
            scope_.emplace();
        }
    }

  private:
    std::optional<FileLookupScope> scope_;
};

}  // namespace

DocumentPrefetch::DocumentPrefetch(const ParseSetup& setup, Lister lister, TreeIndex* index,
                                   unsigned workers, unsigned long long maxDocument,
                                   std::size_t window)
    : setup_(setup),
      index_(index),
      maxDocument_(maxDocument),
      slots_(std::max<std::size_t>(window, 1)) {
    try {
        threads_.emplace_back([this, lister = std::move(lister)] { RunLister(lister); });
        for (unsigned i = 0; i < std::max(workers, 1u); ++i) {
            threads_.emplace_back([this] { RunWorker(); });
        }
    } catch (...) {
        Stop();  // a thread that could not be started: those that run end, and the caller knows
        throw;
    }
}

DocumentPrefetch::~DocumentPrefetch() { Stop(); }

void DocumentPrefetch::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    listed_.notify_all();
    parsed_.notify_all();
    freed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

bool DocumentPrefetch::OfferFromLister(const std::string& path) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (tail_ - head_ >= slots_.size()) {
        // Waits until half the slots are free: one wake-up per half window, not per document.
        // The walk never waits for the lister while the window is full (see the header).
        listerWaiting_ = true;
        freed_.wait(guard, [this] { return stop_ || tail_ - head_ <= slots_.size() / 2; });
        listerWaiting_ = false;
    }
    if (stop_) return false;
    Slot& slot = At(tail_);
    slot.path = path;
    slot.size = 0;
    slot.state = SlotState::kListed;
    ++tail_;
    // One waiting worker takes the slot; the walk is woken only when it waits for the listing.
    // (Waking every thread for every slot cost more than the parsing on a machine of many
    // cores.) Whoever begins to wait after this sees the slot in its wait's condition.
    bool wakeWorker = workersWaiting_ > 0;
    bool wakeWalk = walkWait_ == WalkWait::kListing;
    guard.unlock();
    if (wakeWorker) work_.notify_one();
    if (wakeWalk) listed_.notify_one();
    return true;
}

void DocumentPrefetch::RunLister(const Lister& lister) {
    try {
        IndexOnThread lookups(index_);
        lister([this](const std::string& path) {
            return !setup_.cancel.Cancelled() && OfferFromLister(path);
        });
    } catch (...) {
        // A listing that fails only ends the reading ahead: the walk reads the rest itself.
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        listerDone_ = true;
    }
    work_.notify_all();
    listed_.notify_all();
}

void DocumentPrefetch::RunWorker() {
    IndexOnThread lookups(index_);
    ReadBuffer buffer;
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        ++workersWaiting_;
        work_.wait(guard, [this] { return stop_ || nextParse_ < tail_ || listerDone_; });
        --workersWaiting_;
        if (stop_ || nextParse_ >= tail_) return;  // stopped, or listed to the end and all taken
        Slot& slot = At(nextParse_++);
        if (slot.state != SlotState::kListed) continue;  // the walk reads it itself
        slot.state = SlotState::kParsing;
        ++workersParsing_;
        guard.unlock();
        bool ok = Parse(slot, &buffer);
        guard.lock();
        --workersParsing_;
        slot.state = ok ? SlotState::kReady : SlotState::kFailed;
        // Only the walk waits for a parse.
        if (walkWait_ == WalkWait::kParse || walkWait_ == WalkWait::kPassedParse) {
            parsed_.notify_one();
        }
    }
}

bool DocumentPrefetch::Parse(Slot& slot, ReadBuffer* buffer) {
    if (setup_.cancel.Cancelled()) return false;
    // As the walk opens a document: non-blocking, so that a FIFO cannot stop the thread.
    int fd = open(slot.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool whole = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) < maxDocument_) {
        slot.size = static_cast<unsigned long long>(st.st_size);
        std::size_t want = static_cast<std::size_t>(slot.size);
        if (buffer->size < want) {
            std::size_t grown = std::max(want, buffer->size * 2);
            buffer->bytes.reset(new (std::nothrow) char[grown]);  // not cleared
            buffer->size = buffer->bytes != nullptr ? grown : 0;
            if (buffer->bytes == nullptr) {
                close(fd);
                return false;  // the walk reads it itself and meets the same shortage
            }
        }
        std::size_t have = 0;
        while (have < want) {
            ssize_t n = read(fd, buffer->bytes.get() + have, want - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        whole = have == want;
    }
    close(fd);
    if (!whole) return false;
    try {
        ParseDocument(setup_,
                      std::string_view(buffer->bytes.get(), static_cast<std::size_t>(slot.size)),
                      slot.path.c_str(), LocationOf(slot.path), &slot.parsed);
    } catch (...) {
        return false;  // cancelled, or no memory: the walk reads it itself and meets the same
    }
    return true;
}

void DocumentPrefetch::WakeLister() {
    if (listerWaiting_ && tail_ - head_ <= slots_.size() / 2) freed_.notify_all();
}

void DocumentPrefetch::LetGoOfHead(std::unique_lock<std::mutex>& guard) {
    Slot& slot = At(head_);
    if (slot.state == SlotState::kParsing) {
        // A worker reads or parses it: the slot is its until then, and that always ends.
        walkWait_ = WalkWait::kPassedParse;
        parsed_.wait(guard, [&slot] { return slot.state != SlotState::kParsing; });
        walkWait_ = WalkWait::kNone;
    }
    slot.state = SlotState::kFree;
    if (slot.size > kKeptParseBytes) slot.parsed = ParsedDocument();
    ++head_;
    nextParse_ = std::max(nextParse_, head_);
}

const ParsedDocument* DocumentPrefetch::Take(const std::string& path, unsigned long long size,
                                             unsigned long long* sizeRead) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (held_) {
        held_ = false;
        LetGoOfHead(guard);
    }
    for (;;) {
        // The documents listed before path are ones the walk has passed: let them go.
        while (head_ < tail_ && WalkOrderBefore(At(head_).path, path)) LetGoOfHead(guard);
        WakeLister();
        // With the window empty, the lister may still list path; otherwise it is at head_ or
        // was passed over.
        if (head_ < tail_ || stop_ || listerDone_) break;
        walkWait_ = WalkWait::kListing;
        listed_.wait(guard);
        walkWait_ = WalkWait::kNone;
    }
    if (head_ == tail_ || At(head_).path != path) return nullptr;
    Slot& slot = At(head_);
    held_ = true;
    if (slot.state == SlotState::kListed) {
        slot.state = SlotState::kFailed;  // no worker has begun it: quicker read by the walk
        return nullptr;
    }
    walkWait_ = WalkWait::kParse;
    while (slot.state == SlotState::kParsing) {
        // Rather than sleep until the worker ends (a hand-off of the core each way), the walk
        // parses the next listed document itself, for as long as there is one.
        if (nextParse_ < tail_ && At(nextParse_).state == SlotState::kListed) {
            Slot& later = At(nextParse_++);
            later.state = SlotState::kParsing;
            ++walkHelps_;
            guard.unlock();
            bool ok = Parse(later, &walkBuffer_);
            guard.lock();
            later.state = ok ? SlotState::kReady : SlotState::kFailed;
            continue;
        }
        parsed_.wait(guard);
    }
    walkWait_ = WalkWait::kNone;
    if (slot.state != SlotState::kReady || (size != kAnySize && slot.size != size)) return nullptr;
    if (sizeRead != nullptr) *sizeRead = slot.size;
    return &slot.parsed;
}

std::string DocumentPrefetch::Describe() {
    std::unique_lock<std::mutex> guard(mutex_, std::defer_lock);
    for (int tries = 0; tries < 100 && !guard.try_lock(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!guard.owns_lock()) return "reading ahead: its lock is held by a thread that keeps it\n";
    static constexpr const char* kWalkWaits[] = {"nothing", "the lister to list more",
                                                 "the parse of the document it asked for",
                                                 "the parse of a document it passed"};
    static constexpr const char* kStates[] = {"free", "listed", "parsing", "ready", "failed"};
    std::ostringstream out;
    out << "reading ahead: window " << slots_.size() << ", head " << head_ << ", next parse "
        << nextParse_ << ", tail " << tail_ << (held_ ? ", head held by the walk" : "")
        << (stop_ ? ", stopping" : "") << "\n"
        << "  walk waits for " << kWalkWaits[static_cast<int>(walkWait_)] << "\n"
        << "  lister: "
        << (listerDone_      ? "ended"
            : listerWaiting_ ? "waits for room"
                             : "lists")
        << "\n  workers: " << workersWaiting_ << " wait for work, " << workersParsing_
        << " parse; the walk parsed " << walkHelps_ << " while it waited\n";
    for (std::size_t s = head_; s < tail_; ++s) {
        out << "  " << s << " " << kStates[static_cast<int>(At(s).state)] << " " << At(s).path
            << "\n";
    }
    return out.str();
}

bool WalkOrderBefore(std::string_view a, std::string_view b) {
    std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common && a[i] == b[i]) ++i;
    if (i == common) return a.size() < b.size();  // a directory comes before what it holds
    // A name that ends first comes first: "/" ranks below every byte a name can hold.
    auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned char>(c) + 1u; };
    return rank(a[i]) < rank(b[i]);
}
