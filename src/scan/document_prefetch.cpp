#include "scan/document_prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "base/cancel.h"
#include "paths/link_mapping.h"

namespace {

// Documents read ahead of the walk at most: bounds the memory the parses hold.
constexpr std::size_t kSlots = 64;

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
                                   unsigned workers, unsigned long long maxDocument)
    : setup_(setup), index_(index), maxDocument_(maxDocument), slots_(kSlots) {
    try {
        threads_.emplace_back([this, lister = std::move(lister)] { RunLister(lister); });
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { RunWorker(); });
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
    listed_.notify_all();
    parsed_.notify_all();
    freed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

bool DocumentPrefetch::OfferFromLister(const std::string& path) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (tail_ - head_ >= slots_.size()) {
        // Waits until half the slots are free: one wake-up per 32 documents, not per document.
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
    guard.unlock();
    listed_.notify_all();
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
    listed_.notify_all();
}

void DocumentPrefetch::RunWorker() {
    IndexOnThread lookups(index_);
    ReadBuffer buffer;
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        listed_.wait(guard, [this] { return stop_ || nextParse_ < tail_ || listerDone_; });
        if (stop_) return;
        if (nextParse_ >= tail_) {
            if (listerDone_) return;
            continue;
        }
        std::size_t sequence = nextParse_++;
        Slot& slot = At(sequence);
        if (slot.state != SlotState::kListed) continue;  // passed over by the walk
        slot.state = SlotState::kParsing;
        guard.unlock();
        bool ok = Parse(slot, &buffer);
        guard.lock();
        slot.state = ok ? SlotState::kReady : SlotState::kFailed;
        parsed_.notify_all();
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

void DocumentPrefetch::ReleaseHeld() {
    if (!held_) return;
    At(head_).state = SlotState::kFree;
    ++head_;
    held_ = false;
    WakeLister();
}

const ParsedDocument* DocumentPrefetch::Take(const std::string& path, unsigned long long size) {
    std::unique_lock<std::mutex> guard(mutex_);
    ReleaseHeld();
    // The slot listed for path, waiting for the lister while it may still list it.
    std::size_t found = tail_;
    for (std::size_t checked = head_;;) {
        for (; checked < tail_; ++checked) {
            if (At(checked).path == path) break;
        }
        if (checked < tail_) {
            found = checked;
            break;
        }
        if (stop_ || listerDone_ || tail_ - head_ >= slots_.size()) return nullptr;
        listed_.wait(guard);
    }
    // The documents listed before it are ones the walk passed over: let them go.
    for (; head_ < found; ++head_) {
        Slot& slot = At(head_);
        parsed_.wait(guard, [&slot] { return slot.state != SlotState::kParsing; });
        slot.state = SlotState::kFree;
    }
    WakeLister();
    Slot& slot = At(found);
    parsed_.wait(guard, [this, &slot] {
        return stop_ || slot.state == SlotState::kReady || slot.state == SlotState::kFailed;
    });
    held_ = true;
    if (slot.state != SlotState::kReady || slot.size != size) return nullptr;
    return &slot.parsed;
}
