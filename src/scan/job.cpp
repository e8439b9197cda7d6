#include "scan/job.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <new>
#include <thread>

#include "config/settings.h"
#include "log/debug_log.h"
#include "paths/link_mapping.h"
#include "paths/orphans.h"
#include "report/macro_host.h"
#include "report/report.h"
#include "scan/summary.h"
#include "scan/walk.h"
#include "store/pool.h"

PVOID gMemBase = nullptr;
long ThreadCounter = 0;
PHTMLINFOBLOCK gHIB = nullptr;
std::mutex gCritSec;

namespace {

// Thrown by ExitThread and caught only at the top of the worker, where the exit routine runs.
// The levels in between release what they hold on the way out.
struct WorkerExit {};

std::mutex sWorkersLock;
std::condition_variable sWorkersDone;
int sWorkers = 0;

// Worker threads not yet joined. A worker is joined once it has ended, so that everything its
// thread holds (its stack, its thread-local state) is gone before a front end goes on.
struct WorkerThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};
struct WorkerThreads {
    std::vector<WorkerThread> list;
    ~WorkerThreads() {
        // A process that ends with a job still running does not wait for it.
        for (auto& w : list) {
            if (w.thread.joinable()) w.thread.detach();
        }
    }
};
WorkerThreads sThreads;

// Joins the workers that have ended; called with sWorkersLock held.
std::vector<std::thread> TakeEndedWorkers() {
    std::vector<std::thread> ended;
    auto& list = sThreads.list;
    for (auto it = list.begin(); it != list.end();) {
        if (it->ended->load()) {
            ended.push_back(std::move(it->thread));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void JoinAll(std::vector<std::thread> threads) {
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

// Largest pool the 32-bit size field can describe, in whole pages.
constexpr unsigned long long kMaxPool = 0xFFFFF000ULL;

ULONG PoolSize(unsigned long long units, unsigned long long unitSize) {
    unsigned long long size = units * unitSize;
    return static_cast<ULONG>(size > kMaxPool ? kMaxPool : size);
}

void Logf(const char* format, long a, long b) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b);
    MsgLog(line);
}

// Removes one trailing separator from a text of at least two characters.
void TrimSeparator(char* text) {
    std::size_t n = std::strlen(text);
    if (n >= 2 && (text[n - 1] == '/' || text[n - 1] == '\\')) text[n - 1] = '\0';
}

// Steps of the worker between its start-up and its exit routine.
void RunJob(PHTMLINFOBLOCK HIB) {
    MsgLog("Starting Thread!");
    ULONG listSize = PoolSize(gMemAlloc, 81920);
    HIB->URL = NewLinkList(listSize);
    HIB->DIR = NewLinkList(listSize);
    PVOID frb = nullptr;
    if (AllocInitSubMem(&frb, PoolSize(gMemAlloc, 4096)) == 0) HIB->FRB = frb;

    bool ready = UserStatus(HIB->hwnd, ST_READY, HIB->tnum);
    Logf("RC from UserStatus %ld <%ld>", ready ? 1 : 0,
         static_cast<long>(reinterpret_cast<std::uintptr_t>(HIB->hwnd)));

    // A job never works with a pool it does not have: without its pools it says so and ends.
    if (HIB->URL == nullptr || HIB->DIR == nullptr || HIB->FRB == nullptr) {
        SendMsg(HIB, "Error obtaining memory", ST_ERROR);
        return;
    }

    MsgLog("Thread Init-Complete");
    MsgLog("Starting Search ---");
    MsgLog(HIB->ServerRoot);
    MsgLog("-------------------");

    TrimSeparator(HIB->ServerRoot);
    TrimSeparator(HIB->DocumentRoot);
    std::snprintf(HIB->CurrentLocation, sizeof HIB->CurrentLocation, "%s", HIB->DocumentRoot);

    char* mapped = nullptr;
    Cvt2Physical(HIB, "/", &mapped);
    MappedName rootPath(mapped);
    PLL_R root = LLInsert(HIB->URL, "", rootPath.get());
    rootPath.reset();
    if (root != nullptr) {
        root->Status |= LLS_DIRECTORY;
        (void)SearchFiles(HIB, HIB->DocumentRoot, root);
    } else {
        SendMsg(HIB, "Error obtaining memory", ST_ERROR);
    }

    if (HIB->Options & OPT_ORPHANS) GarbageCollection(HIB);
    Report(HIB);
}

// The exit routine: tells the front end, lets go of the job and releases everything it owns.
void RunExitRoutine(PHTMLINFOBLOCK HIB) {
    UserStatus(HIB->hwnd, ST_FINISHED, HIB->tnum);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> guard(gCritSec);
        if (gHIB == HIB) gHIB = nullptr;  // the front end may have started the next job
    }
    RexxTermReg();
    if (HIB->FP != nullptr) {
        std::fclose(HIB->FP);
        HIB->FP = nullptr;
    }
    if (HIB->Summary != nullptr) {
        PLL_R root = HIB->URL != nullptr ? HIB->URL->FirstRecord : nullptr;
        CountTree(root, (HIB->Options & OPT_ORPHANS) != 0, HIB->Summary);
    }
    FreeLinkList(HIB->URL);
    FreeLinkList(HIB->DIR);
    if (HIB->FRB != nullptr) FreeAllSubMem(HIB->FRB);
    HIB->URL = HIB->DIR = nullptr;
    HIB->FRB = nullptr;
    FreeInfoBlock(HIB);
    MsgLog("Thread DosExit");
}

}  // namespace

PHTMLINFOBLOCK NewInfoBlock(PVOID Base) {
    void* block = GetSubMem(Base, sizeof(InfoBlock));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, sizeof(InfoBlock));
    auto* HIB = new (block) InfoBlock{};
    HIB->InfoBlockSize = sizeof(InfoBlock);
    HIB->MemBase = Base;
    return HIB;
}

void FreeInfoBlock(PHTMLINFOBLOCK HIB) {
    PVOID base = HIB->MemBase;
    ULONG size = HIB->InfoBlockSize;
    HIB->~InfoBlock();
    FreeSubMem(base, HIB, size);
}

APIRET SearchStart(PHTMLINFOBLOCK HIB) {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(sWorkersLock);
        ended = TakeEndedWorkers();
    }
    JoinAll(std::move(ended));
    auto endedFlag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> guard(sWorkersLock);
    try {
        std::thread worker([HIB, endedFlag] {
            SearchThread(HIB);
            std::lock_guard<std::mutex> done(sWorkersLock);
            --sWorkers;
            endedFlag->store(true);
            sWorkersDone.notify_all();
        });
        HIB->tid = std::hash<std::thread::id>{}(worker.get_id());
        sThreads.list.push_back({std::move(worker), endedFlag});
        ++sWorkers;
    } catch (const std::system_error& e) {
        return e.code().value() != 0 ? e.code().value() : 8;
    }
    return 0;
}

void SearchThread(PHTMLINFOBLOCK HIB) {
    try {
        RunJob(HIB);
    } catch (const WorkerExit&) {
        // Cancelled at a poll point: the steps after it are abandoned.
    }
    RunExitRoutine(HIB);
}

void ExitThread() { throw WorkerExit{}; }

bool UserStatus(HWND hwnd, ULONG mp1, std::uintptr_t mp2) {
    if (hwnd == nullptr) return false;
    return hwnd->Post(mp1, mp2);
}

void SendMsg(PHTMLINFOBLOCK HIB, const char* Msg, ULONG MsgType) {
    std::size_t len = std::strlen(Msg);
    std::size_t size = offsetof(InfoMsg, Buf) + len + 1;
    if (size < sizeof(InfoMsg)) size = sizeof(InfoMsg);
    PVOID base = HIB->MemBase;
    void* block = size <= 0xFFFFFFF0u ? GetSubMem(base, static_cast<ULONG>(size)) : nullptr;
    if (block == nullptr) {
        // The global pool is full (a front end that falls behind): the text still goes out,
        // in a block of the ordinary heap.
        base = nullptr;
        block = std::malloc(size);
        if (block == nullptr) return;
    }
    auto* msg = static_cast<PINFOMSG>(block);
    msg->MemBase = base;
    msg->Len = static_cast<ULONG>(size);
    std::memcpy(reinterpret_cast<char*>(block) + offsetof(InfoMsg, Buf), Msg, len + 1);
    MsgLog(Msg);
    while (!UserStatus(HIB->hwnd, MsgType, reinterpret_cast<std::uintptr_t>(msg))) {
        if (HIB->hwnd == nullptr) {  // nobody to tell: the text stays in the debug log only
            if (base != nullptr) {
                FreeSubMem(base, msg, msg->Len);
            } else {
                std::free(msg);
            }
            return;
        }
        std::this_thread::yield();
    }
}

ULONG SetTextError(ULONG mp1, std::uintptr_t mp2, char* Buf) {
    constexpr std::size_t kLine = 512;
    if (mp1 == ST_READY || mp1 == ST_FINISHED) {
        std::snprintf(Buf, kLine, mp1 == ST_READY ? "[%lu] Ready" : "[%lu] Finished",
                      static_cast<unsigned long>(mp2));
        return mp1;
    }
    if (mp1 < ST_DIRECTORY || mp1 > ST_ERROR) {
        std::snprintf(Buf, kLine, "USER STATUS MP1=%ld, MP2=%ld", static_cast<long>(mp1),
                      static_cast<long>(mp2));
        return mp1;
    }
    auto* msg = reinterpret_cast<PINFOMSG>(mp2);
    if (msg == nullptr) {
        Buf[0] = '\0';
        return mp1;
    }
    const char* text = reinterpret_cast<const char*>(msg) + offsetof(InfoMsg, Buf);
    const char* format = mp1 == ST_DIRECTORY ? "DIRECTORY:%s"
                         : mp1 == ST_DOCUMENT ? "Processing:%s"
                                              : "%s";
    std::snprintf(Buf, kLine, format, text);
    if (msg->MemBase != nullptr) {
        FreeSubMem(msg->MemBase, msg, msg->Len);
    } else {
        std::free(msg);
    }
    return mp1;
}

void CancelCurrentJob() {
    std::lock_guard<std::mutex> guard(gCritSec);
    if (gHIB != nullptr) gHIB->Quit.store(1);
}

void WaitForWorkers() {
    std::vector<std::thread> ended;
    {
        std::unique_lock<std::mutex> lock(sWorkersLock);
        sWorkersDone.wait(lock, [] { return sWorkers == 0; });
        ended = TakeEndedWorkers();
    }
    JoinAll(std::move(ended));
}

int RunningWorkers() {
    std::lock_guard<std::mutex> guard(sWorkersLock);
    return sWorkers;
}
