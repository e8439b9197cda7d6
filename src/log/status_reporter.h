// How an engine stage tells the front end what it does: every status text also goes to the
// debug log, then to the job's status sink.
//
// A stage may open a slot for lines it cannot write yet (the outcome of a remote check that
// runs while the walk goes on): every line sent after an open slot waits behind it, so the
// front end sees the lines in the order the stage sent them, as if the slot's lines had been
// known at once.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/status.h"

class StatusReporter {
  public:
    using Slot = std::size_t;
    using Line = std::pair<StatusType, std::string>;

    // A reporter without a sink writes the debug log only.
    explicit StatusReporter(StatusSink* sink = nullptr) : sink_(sink) {}
    StatusReporter(const StatusReporter&) = delete;
    StatusReporter& operator=(const StatusReporter&) = delete;

    // A text status message of type directory, document, progress or error.
    void Send(StatusType type, std::string_view text);
    void Progress(std::string_view text) { Send(StatusType::kProgress, text); }
    void Error(std::string_view text) { Send(StatusType::kError, text); }
    // Ready and Finished carry the job number; they are not logged.
    void Post(StatusMessage message);

    // Opens a slot at the current end of the stream.
    [[nodiscard]] Slot OpenSlot();
    // Gives an open slot its lines: they, and what waited behind the slot up to the next open
    // one, go out now.
    void FillSlot(Slot slot, std::vector<Line> lines);
    // Lines waiting behind open slots.
    std::size_t Waiting() const { return held_.size(); }

    StatusSink* Sink() const { return sink_; }

  private:
    // A line or a message that waits, or a slot (open until filled).
    struct Held {
        bool isSlot = false;
        bool open = false;
        StatusType type = StatusType::kProgress;
        std::string text;
        std::vector<Line> lines;             // a filled slot's lines
        std::vector<StatusMessage> message;  // a waiting Ready or Finished (at most one)
    };

    void Emit(StatusType type, std::string text);
    // Lets out everything in front of the first open slot.
    void Release();

    StatusSink* sink_;
    std::deque<Held> held_;
    std::unordered_map<Slot, Held*> slots_;  // open slots by number (deque entries stay put)
    Slot nextSlot_ = 0;
};
