#include "log/status_reporter.h"

#include "log/debug_log.h"

void StatusReporter::Send(StatusType type, std::string_view text) {
    std::string owned(text);
    MsgLog(owned.c_str());
    if (sink_ != nullptr) sink_->Post(StatusMessage::Text(type, std::move(owned)));
}

void StatusReporter::Post(StatusMessage message) {
    if (sink_ != nullptr) sink_->Post(std::move(message));
}
