// Reads and parses the documents of a walk ahead of it, on worker threads, in the order the walk
// will ask for them. The walk itself stays on its own thread and records each document when it
// reaches it, so records, lines and their order are the ones a walk that parses everything
// itself makes; only the reading and parsing behind it run in parallel.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/extract.h"

class TreeIndex;

class DocumentPrefetch {
  public:
    // Offers one document the walk is expected to parse next (its file name); false when the
    // prefetch is stopping and the listing should end.
    using Offer = std::function<bool(const std::string& path)>;
    // Lists the documents in the walk's order, calling offer for each; runs on a thread of its
    // own.
    using Lister = std::function<void(const Offer& offer)>;

    // Starts the lister and workers parsing threads; throws std::system_error when a thread
    // cannot be started (none is left running). index: the walk's file index, shared by
    // the threads (null: each thread looks files up itself). Documents of maxDocument bytes or
    // more are left to the walk (it refuses those larger than its document pool).
    DocumentPrefetch(const ParseSetup& setup, Lister lister, TreeIndex* index, unsigned workers,
                     unsigned long long maxDocument);
    // Stops the threads and waits for them.
    ~DocumentPrefetch();
    DocumentPrefetch(const DocumentPrefetch&) = delete;
    DocumentPrefetch& operator=(const DocumentPrefetch&) = delete;

    // The parse of the document path of size bytes, when it was read ahead whole and parsed;
    // null when it was not (not listed ahead, changed on disk, unreadable, cancelled): the
    // walk then reads it itself. Valid until the next call.
    const ParsedDocument* Take(const std::string& path, unsigned long long size);

  private:
    enum class SlotState { kFree, kListed, kParsing, kReady, kFailed };
    struct Slot {
        std::string path;
        unsigned long long size = 0;  // as the reader's fstat found it
        SlotState state = SlotState::kFree;
        ParsedDocument parsed;
    };

    // Stops the threads that run and waits for them.
    void Stop();
    Slot& At(std::size_t sequence) { return slots_[sequence % slots_.size()]; }
    bool OfferFromLister(const std::string& path);
    void RunLister(const Lister& lister);
    void RunWorker();
    // Reads and parses one slot's document; false when it cannot be used.
    // A worker's read buffer: grown when a document needs more, never cleared (every byte used
    // is read first).
    struct ReadBuffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    bool Parse(Slot& slot, ReadBuffer* buffer);
    // Lets go of the slot handed to the walk last (called with the lock held).
    void ReleaseHeld();
    // Wakes the lister once half the slots are free again (called with the lock held).
    void WakeLister();

    const ParseSetup& setup_;
    TreeIndex* index_;
    unsigned long long maxDocument_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable listed_;  // a slot was listed, or the lister ended, or stop
    std::condition_variable parsed_;  // a slot was parsed
    std::condition_variable freed_;   // a slot became free, or stop
    std::size_t head_ = 0;            // the oldest slot the walk has not let go of
    std::size_t nextParse_ = 0;       // the next slot a worker takes
    std::size_t tail_ = 0;            // one past the newest listed slot
    bool held_ = false;               // the slot at head_ was handed to the walk
    bool listerDone_ = false;
    bool listerWaiting_ = false;  // the lister waits for free slots
    bool stop_ = false;

    std::vector<std::thread> threads_;
};
