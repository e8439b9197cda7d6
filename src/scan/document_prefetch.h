// Reads and parses the documents of a walk ahead of it, on worker threads, in the order the walk
// will ask for them. The walk itself stays on its own thread and records each document when it
// reaches it, so records, lines and their order are the ones a walk that parses everything
// itself makes; only the reading and parsing behind it run in parallel.
//
// How the threads meet. One lock guards all the state below. The lister puts each document it
// lists into the next slot of a window of slots, [head_, tail_) in listing order; workers take the
// listed slots in that order and parse them; the walk lets go of slots from head_.
//
// - The lister waits (freed_) only while the window is full. The walk wakes it once it has let
//   go of half the window; Stop wakes it too.
// - A worker waits (work_) only while no listed slot is left to take and the lister has not
//   ended. The lister wakes one waiting worker with every slot it lists and all of them when it
//   ends; Stop wakes them too.
// - The walk, asked for a document, first lets go of every slot whose document comes before it in
//   the walk's order: those the walk has passed (WalkOrderBefore). The slot at head_ is then
//   - the document asked for: the walk takes its parse, or reads the document itself when no
//     worker has begun it yet. While a worker parses it, the walk parses the next listed slots
//     itself, one at a time (as a worker would: the slot is the walk's until that parse ends),
//     and waits (parsed_) only when none is left to take, so that on few cores the walk does
//     not hand its core over and back for every document. Every parse ends (neither a worker
//     nor the walk waits while it reads or parses), and the worker wakes the walk when the walk
//     waits.
//   - a document after it: the lister passed over the one asked for (it vanished or changed
//     kind between the two listings), so the walk reads it itself and does not wait.
//   - none, the window being empty: the walk waits (listed_) for the lister, unless the lister
//     has ended or the prefetch stops; the lister wakes it with the next slot. The lister cannot
//     be waiting then, as the window is empty.
// So the walk never waits on a lister that waits on it, whatever the lister lists or passes
// over; the walk never waits on a worker that has not begun; and whatever the walk asks for
// comes from a slot or is read by the walk itself. That the two listings may differ (a tree that
// changes while it is walked) costs only reading ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

    // Documents read ahead of the walk at most, unless the constructor is told otherwise: bounds
    // the memory the parses hold. The lister refills half a window at a time, and the workers
    // sleep between two refills when the walk is the slower side: 256 keeps those sleeps (and
    // the wake-ups of each) to one per 128 documents; 64 cost a scan of 100,000 documents on
    // two cores twice the context switches and about a tenth of its time.
    static constexpr std::size_t kDefaultWindow = 256;
    // A slot whose document had more bytes than this gives back its parse's memory when the
    // walk lets go of it, so that what the window keeps between documents stays small whatever
    // the largest documents were.
    static constexpr unsigned long long kKeptParseBytes = 64 * 1024;

    // Starts the lister and workers parsing threads (at least one); throws std::system_error
    // when a thread cannot be started (none is left running). index: the walk's file index,
    // shared by the threads (null: each thread looks files up itself). Documents of maxDocument
    // bytes or more are left to the walk (it refuses those larger than its document pool).
    // window: how many documents may be listed ahead of the walk (at least one).
    DocumentPrefetch(const ParseSetup& setup, Lister lister, TreeIndex* index, unsigned workers,
                     unsigned long long maxDocument, std::size_t window = kDefaultWindow);
    // Stops the threads and waits for them.
    ~DocumentPrefetch();
    DocumentPrefetch(const DocumentPrefetch&) = delete;
    DocumentPrefetch& operator=(const DocumentPrefetch&) = delete;

    // A size for Take: the walk made no stat of the document, any size its reader found will do.
    static constexpr unsigned long long kAnySize = ~0ULL;

    // The parse of the document path of size bytes (kAnySize: of whatever size its reader's
    // fstat found, left in *sizeRead when that is not null), when it was read ahead whole and
    // parsed; null when it was not (not listed ahead, changed on disk, unreadable, cancelled):
    // the walk then reads it itself. Valid until the next call. Called by one thread, the
    // walk's.
    const ParsedDocument* Take(const std::string& path, unsigned long long size,
                               unsigned long long* sizeRead = nullptr);

    // The state of the window and what each thread waits for, for a person who looks into a
    // run that seems stuck. Does not wait for the lock longer than about a second.
    std::string Describe();

  private:
    enum class SlotState { kFree, kListed, kParsing, kReady, kFailed };
    // What the walk waits for in Take, if anything.
    enum class WalkWait { kNone, kListing, kParse, kPassedParse };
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
    // A worker's read buffer: grown when a document needs more, never cleared (every byte used
    // is read first).
    struct ReadBuffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    // Reads and parses one slot's document; false when it cannot be used.
    bool Parse(Slot& slot, ReadBuffer* buffer);
    // Lets go of the slot at head_, after the parse a worker runs on it has ended (called with
    // the lock held, which it may let go of while it waits).
    void LetGoOfHead(std::unique_lock<std::mutex>& guard);
    // Wakes the lister once half the slots are free again (called with the lock held).
    void WakeLister();

    const ParseSetup& setup_;
    TreeIndex* index_;
    unsigned long long maxDocument_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable work_;    // for the workers: a slot was listed, the lister ended, stop
    std::condition_variable listed_;  // for the walk: a slot was listed, the lister ended, stop
    std::condition_variable parsed_;  // a parse ended
    std::condition_variable freed_;   // half the slots are free again, or stop
    std::size_t head_ = 0;            // the oldest slot the walk has not let go of
    std::size_t nextParse_ = 0;       // the next slot a worker takes (never below head_)
    std::size_t tail_ = 0;            // one past the newest listed slot
    bool held_ = false;               // the slot at head_ was handed to the walk
    bool listerDone_ = false;
    bool listerWaiting_ = false;  // the lister waits for free slots
    bool stop_ = false;
    WalkWait walkWait_ = WalkWait::kNone;
    unsigned workersWaiting_ = 0;  // workers that wait for a listed slot
    unsigned workersParsing_ = 0;
    std::size_t walkHelps_ = 0;  // documents the walk parsed while it waited for a parse
    ReadBuffer walkBuffer_;      // the walk's, for those

    std::vector<std::thread> threads_;
};

// True when the document at path a comes before the one at path b in the walk's order: the
// walk takes the names of each directory in byte order and enters a directory where its name
// falls. So paths compare name by name, and a path that is a directory of the other comes
// first.
bool WalkOrderBefore(std::string_view a, std::string_view b);
