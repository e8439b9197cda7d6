// A job for the remote-check tests: an InfoBlock from its own global pool, a URL list with its
// own link pool, and a status queue that collects the job's status lines.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/status_queue.h"
#include "scan/job.h"
#include "base/pool.h"

class TestJob {
  public:
    explicit TestJob(ULONG linkPoolSize = 1 << 20) {
        if (AllocInitSubMem(&global_, kGlobalPoolSize) != 0) return;
        if (AllocInitSubMem(&links_, linkPoolSize) != 0) return;
        list_.MemBase = links_;
        list_.MemSize = linkPoolSize;
        HIB = NewInfoBlock(global_);
        if (HIB == nullptr) return;
        HIB->URL = &list_;
        HIB->hwnd = &queue_;
    }
    ~TestJob() {
        Lines();  // returns the texts still queued to the global pool
        if (HIB != nullptr) FreeInfoBlock(HIB);
        if (links_ != nullptr) FreeAllSubMem(links_);
        if (global_ != nullptr) FreeAllSubMem(global_);
    }
    TestJob(const TestJob&) = delete;
    TestJob& operator=(const TestJob&) = delete;

    // Takes every block the link pool has left, so that the next allocation fails.
    void ExhaustLinkPool() {
        for (ULONG size = 1 << 16; size > 0; size /= 2) {
            while (GetSubMem(links_, size) != nullptr) {
            }
        }
    }

    // The status lines posted so far, formatted as a front end shows them, with their types.
    std::vector<std::pair<ULONG, std::string>> Lines() {
        std::vector<std::pair<ULONG, std::string>> lines;
        while (auto m = queue_.Pop(std::chrono::milliseconds(0))) {
            char buf[512];
            ULONG type = SetTextError(m->mp1, m->mp2, buf);
            lines.emplace_back(type, buf);
        }
        return lines;
    }

    PHTMLINFOBLOCK HIB = nullptr;

  private:
    PVOID global_ = nullptr;
    PVOID links_ = nullptr;
    LinkList_AB list_{};
    StatusQueue queue_;
};
