/*
 * Sends status lines straight out while held_ is empty and otherwise queues them there until
 * Release drains the front. Between calls a non-empty held_ has an open slot at its front, so
 * testing for empty is enough to keep the order.
 */
#include "log/status_reporter.h"

#include "log/debug_log.h"

void StatusReporter::Emit(StatusType type, std::string text) {
    MsgLog(text.c_str());
    // Must follow the logging, since the move gives the text away.
    if (sink_ != nullptr) sink_->Post(StatusMessage::Text(type, std::move(text)));
}

void StatusReporter::Send(StatusType type, std::string_view text) {
    if (held_.empty()) {
        Emit(type, std::string(text));
        return;
    }
    Held& h = held_.emplace_back();
    h.type = type;
    h.text = std::string(text);
}

void StatusReporter::Post(StatusMessage message) {
    if (held_.empty()) {
        if (sink_ != nullptr) sink_->Post(std::move(message));
        return;
    }
    held_.emplace_back().message.push_back(std::move(message));
}

StatusReporter::Slot StatusReporter::OpenSlot() {
    Held& h = held_.emplace_back();
    h.isSlot = true;
    h.open = true;
    Slot slot = nextSlot_++;
    slots_[slot] = &h;
    return slot;
}

void StatusReporter::FillSlot(Slot slot, std::vector<Line> lines) {
    auto it = slots_.find(slot);
    // A number never issued or already filled is ignored.
    if (it == slots_.end()) return;
    it->second->open = false;
    it->second->lines = std::move(lines);
    slots_.erase(it);
    Release();
}

void StatusReporter::Release() {
    // With slot 0, line B, slot 1 queued, filling 1 first releases nothing; filling 0 then
    // releases its lines, B and slot 1's lines.
    while (!held_.empty() && !(held_.front().isSlot && held_.front().open)) {
        Held h = std::move(held_.front());
        held_.pop_front();
        if (h.isSlot) {
            for (Line& line : h.lines) Emit(line.first, std::move(line.second));
        } else if (!h.message.empty()) {
            if (sink_ != nullptr) sink_->Post(std::move(h.message.front()));
        } else {
            Emit(h.type, std::move(h.text));
        }
    }
}
