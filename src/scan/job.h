// The search job: its InfoBlock, the worker thread, the status messages it posts to the front
// end, and cancellation.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "store/link_list.h"
#include "store/types.h"

// Where a job's status messages go: the dialog or the batch front end. Post never blocks for
// long; it queues the message for the front end's thread, in posting order.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    // True when the message was queued.
    virtual bool Post(ULONG mp1, std::uintptr_t mp2) = 0;
};
using HWND = StatusSink*;

// Status types of the status message.
inline constexpr ULONG ST_READY = 1;
inline constexpr ULONG ST_FINISHED = 2;
inline constexpr ULONG ST_DIRECTORY = 3;
inline constexpr ULONG ST_DOCUMENT = 4;
inline constexpr ULONG ST_PROGRESS = 5;
inline constexpr ULONG ST_ERROR = 6;

// Option bit: run orphan detection after the walk.
inline constexpr ULONG OPT_ORPHANS = 0x8000;

struct ScanSummary;

struct InfoBlock {
    ULONG InfoBlockSize;
    std::atomic<ULONG> Quit;
    PVOID MemBase;  // the global pool: this record and every InfoMsg
    PVOID FRB;      // document buffer pool
    PLL_AB URL;     // the site tree
    PLL_AB DIR;     // second list; receives no records
    ULONG tnum;
    ULONG Options;
    std::uintptr_t tid;
    HWND hwnd;
    ULONG AccessCount;   // links found in the document just parsed
    PLL_R Parent;        // record of the document being parsed
    PLL_R CurLLR;        // record handed to the report macros
    PLL_R TreeAnchor;    // first link record of the document just parsed
    ULONG Deep;          // nesting depth of the report walk
    ULONG TotalBytes;    // bytes of the report section just finished
    char Report[512];
    char ReportDescription[512];
    char ServerURL[256];
    ULONG ServerURLLen;
    char ServerRoot[256];
    ULONG ServerRootLen;
    char DocumentRoot[256];
    ULONG DocumentRootLen;
    char TopHTML[128];
    char CurrentLocation[256];
    char SearchKey[32];
    std::FILE* FP;
    // Filled by the exit routine before the tree is released, when a front end asks for it.
    ScanSummary* Summary;
};
using HTMLINFOBLOCK = InfoBlock;
using PHTMLINFOBLOCK = InfoBlock*;

// A status text on its way from the worker to the front end.
struct InfoMsg {
    PVOID MemBase;  // pool the block came from; null for a block from the ordinary heap
    ULONG Len;      // size of the block
    char Buf[4];    // the text; the block extends past the field
};
using PINFOMSG = InfoMsg*;

// The global pool: every job's InfoBlock and every status text (131,072 bytes).
extern PVOID gMemBase;
inline constexpr ULONG kGlobalPoolSize = 131072;
// The job number source: one more for every Search command of this run.
extern long ThreadCounter;

// The current job, guarded by gCritSec.
extern PHTMLINFOBLOCK gHIB;
// The process-wide critical section around gHIB and the writing of Quit.
extern std::mutex gCritSec;

// Starts the worker thread for HIB. 0 when it started.
APIRET SearchStart(PHTMLINFOBLOCK HIB);
// The worker's body: runs the job and its exit routine.
void SearchThread(PHTMLINFOBLOCK HIB);
// Ends the current job from a poll point of the worker; unwinds to SearchThread's exit routine.
[[noreturn]] void ExitThread();
// Posts a status message to a front end.
bool UserStatus(HWND hwnd, ULONG mp1, std::uintptr_t mp2);
// Sends a text status message of type 3 to 6.
void SendMsg(PHTMLINFOBLOCK HIB, const char* Msg, ULONG MsgType);
// Formats a received status message into Buf (512 bytes) and frees its InfoMsg. Returns mp1.
ULONG SetTextError(ULONG mp1, std::uintptr_t mp2, char* Buf);

// Cancel: sets Quit of the current job inside the critical section, if a job is current.
void CancelCurrentJob();
// Takes the poll points' decision: ends the job when Quit is set.
inline void PollQuit(PHTMLINFOBLOCK HIB) {
    if (HIB->Quit.load(std::memory_order_relaxed) != 0) ExitThread();
}

// Waits until no worker thread runs any more (its exit routine has released everything).
void WaitForWorkers();
// Number of worker threads that have not finished their exit routine.
int RunningWorkers();

// Takes a zeroed InfoBlock from the pool Base and sets InfoBlockSize and MemBase; null when the
// pool has no room.
PHTMLINFOBLOCK NewInfoBlock(PVOID Base);
// Returns an InfoBlock that never started a job to its pool.
void FreeInfoBlock(PHTMLINFOBLOCK HIB);
