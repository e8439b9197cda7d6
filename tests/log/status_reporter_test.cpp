// Status slots: lines sent after an open slot wait behind it and come out in the order they
// were sent once the slots before them are filled, whatever order the slots are filled in.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <string>
#include <utility>
#include <vector>

#include "base/status_queue.h"
#include "log/status_reporter.h"

namespace {

std::vector<std::string> Drain(StatusQueue& queue) {
    std::vector<std::string> lines;
    while (std::optional<StatusMessage> m = queue.Pop(std::chrono::milliseconds(0))) {
        lines.push_back(m->Line());
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(StatusSlots, LaterLinesWaitForEarlierSlotsAndKeepTheirOrder) {
    StatusQueue queue;
    StatusReporter status(&queue);
    status.Progress("one");
    StatusReporter::Slot first = status.OpenSlot();
    status.Progress("two");
    StatusReporter::Slot second = status.OpenSlot();
    status.Error("three");
    status.Post(StatusMessage::Finished(7));
    EXPECT_EQ(Drain(queue), Lines{"one"});
    EXPECT_EQ(status.Waiting(), 5u);

    // The second slot filled first: nothing moves, the first still holds everything back.
    status.FillSlot(second, {{StatusType::kProgress, "second's line"}});
    EXPECT_EQ(Drain(queue), Lines{});
    status.FillSlot(first, {{StatusType::kProgress, "first's line"},
                            {StatusType::kProgress, "first's other line"}});
    EXPECT_EQ(Drain(queue), (Lines{"first's line", "first's other line", "two", "second's line",
                                   "three", "[7] Finished"}));
    EXPECT_EQ(status.Waiting(), 0u);

    // With nothing open, lines go straight out again; a slot filled empty lets the rest pass.
    StatusReporter::Slot empty = status.OpenSlot();
    status.Progress("four");
    status.FillSlot(empty, {});
    status.FillSlot(empty, {{StatusType::kProgress, "ignored: filled before"}});
    status.Progress("five");
    EXPECT_EQ(Drain(queue), (Lines{"four", "five"}));
}

}  // namespace
