// How an engine stage tells the front end what it does: every status text also goes to the
// debug log, then to the job's status sink.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

class StatusReporter {
  public:
    // A reporter without a sink writes the debug log only.
    explicit StatusReporter(StatusSink* sink = nullptr) : sink_(sink) {}

    // A text status message of type directory, document, progress or error.
    void Send(StatusType type, std::string_view text);
    void Progress(std::string_view text) { Send(StatusType::kProgress, text); }
    void Error(std::string_view text) { Send(StatusType::kError, text); }
    // Ready and Finished carry the job number; they are not logged.
    void Post(StatusMessage message);

    StatusSink* Sink() const { return sink_; }

  private:
    StatusSink* sink_;
};
