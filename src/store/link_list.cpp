/*
 * Stores link records and their texts in slabs cut from large pool blocks, and lets records name
 * texts by small numeric references instead of pointers. A request goes from the append and set
 * methods to the shared text table and the record slab, from there to the slab cutter, and only
 * when the current block is used up to a new block. A reference of 0 means "no text" or "could not
 * be had", so failures travel upwards as 0, null or false. Records of the main list hang together
 * through firstChild, those of a chain through nextSibling. Texts are obtained before the record
 * that uses them, so a shortage leaves no half-filled record linked in.
 */
#include "store/link_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "log/debug_log.h"

namespace {

constexpr std::size_t kSlab = slabs::kRecordSlabBytes;

// The format must hold exactly one %ld; a line longer than the buffer is cut by snprintf, not
// overrun.
void LogCode(const char* format, long value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    MsgLog(line);
}

// Works by division, so align need not be a power of two. With align 65536, address 70000 becomes
// 131072, while 65536 stays as it is.
char* AlignUp(char* p, std::size_t align) {
    auto at = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<char*>((at + align - 1) / align * align);
}

// For n 13 and unit 8: (13 + 7) / 8 is 2, which gives 16; a multiple of unit is returned
// unchanged.
std::size_t RoundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

PVOID GetSubMem(PVOID base, ULONG len) {
    PVOID block = nullptr;
    APIRET rc = AllocateSubMem(base, len, &block);
    if (rc != 0) {
        LogCode("Error getting sub memory RC=%ld", rc);
        return nullptr;
    }
    return block;
}

// When the block or its one piece cannot be had, blocks_ stays empty. TakeSlab tests for that, so
// such a list fails each request instead of growing.
LinkList::LinkList(ULONG blockSize) : blockSize_(blockSize) {
    Pool first(blockSize);
    if (!first.Valid()) return;
    // The list cuts its slabs itself: the pool's allocator hands it the whole block at once.
    const auto room = static_cast<ULONG>(first.Size() - 64);
    PVOID piece = nullptr;
    if (AllocateSubMem(first.Base(), room, &piece) != 0) return;
    reserved_ = blockSize;
    blockAt_ = static_cast<char*>(piece);
    blockEnd_ = blockAt_ + room;
    blocks_.push_back(std::move(first));
}

// The slab numbers are given back while the blocks still exist, since members are destroyed only
// after this body. No destructor of a record is run.
LinkList::~LinkList() {
    for (std::uint32_t n : recordSlabNumbers_) slabs::ReleaseRecordSlab(n);
    for (std::uint32_t n : textSlabNumbers_) slabs::ReleaseTextSlab(n);
}

bool LinkList::Grow(std::size_t len) {
    // A block as large as the others, or one that holds a piece larger than a block (with its
    // alignment and the pool's own header) alone.
    std::size_t size = blockSize_;
    if (len + kSlab + 4096 > size) size = RoundUp(len + kSlab + 4096, 4096);
    LogCode("Growing Buffer FROM %ld", static_cast<long>(reserved_));
    LogCode("Growing Buffer TO %ld", static_cast<long>(reserved_ + size));
    Pool block;
    // The size is compared with the limit first, so that the subtraction after it cannot wrap
    // below zero. The first test keeps the size within the ULONG that Pool takes.
    if (size <= 0xFFFFF000u && size <= reserveLimit_ && reserved_ <= reserveLimit_ - size) {
        block = Pool(static_cast<ULONG>(size));
    }
    PVOID piece = nullptr;
    const std::size_t room = block.Valid() ? block.Size() - 64 : 0;
    if (!block.Valid() || AllocateSubMem(block.Base(), static_cast<ULONG>(room), &piece) != 0) {
        // The machine (or the list's bound) has no more: this and every later grow fail.
        LogCode("Error on DosSubSetMem could not grow block! RC=%ld", 8);
        return false;
    }
    // State changes only from here on, so a failed grow leaves the current block usable for
    // smaller requests. After a successful one, whatever the old block had left is no longer
    // handed out.
    reserved_ += size;
    blockAt_ = static_cast<char*>(piece);
    blockEnd_ = blockAt_ + room;
    blocks_.push_back(std::move(block));
    return true;
}

char* LinkList::TakeSlab(std::size_t size) {
    if (blocks_.empty()) return nullptr;
    char* at = AlignUp(blockAt_, kSlab);
    // Aligning can carry the pointer past the end of the block; without the first test the
    // negative difference would turn into a huge size and seem to fit.
    if (at > blockEnd_ || static_cast<std::size_t>(blockEnd_ - at) < size) {
        if (!Grow(size)) {
            LogCode("Error getting DosSubAllocMem! RC=%ld", ERROR_DOSSUB_NOMEM);
            return nullptr;
        }
        // No second test for room is needed: Grow added kSlab to the size for what this alignment
        // may skip, and 4096 for the pool's own share.
        at = AlignUp(blockAt_, kSlab);
    }
    blockAt_ = at + size;
    slabBytes_ += size;
    return at;
}

// Makes the list behave as if memory had run out. The block, record slab and text slab all count
// as full, and the limit equals what is reserved, so Grow refuses too. Texts already in the table
// can still be found.
void LinkList::Exhaust() {
    blockAt_ = blockEnd_;
    recordsInSlab_ = slabs::kRecordsPerSlab;
    textUsed_ = slabs::kTextSlabBytes;
    reserveLimit_ = reserved_;
}

// Packs the slab number into the high bits of *ref and the offset, counted in units, into the low
// bits. As number 0 is treated as a failed registration, a valid reference is never 0.
char* LinkList::TakeText(std::size_t len, TextRef* ref) {
    constexpr std::size_t kUnit = std::size_t{1} << slabs::kTextUnitShift;
    if (len > slabs::kTextSlabBytes / 4) {
        // A long text has a slab of its own, which may run past 64 KiB.
        if (len > 0xFFFFFFF0u) return nullptr;
        // The shared text slab is left alone here, so short texts go on filling it afterwards.
        char* piece = TakeSlab(RoundUp(len, kSlab));
        if (piece == nullptr) return nullptr;
        std::uint32_t number = slabs::RegisterTextSlab(piece);
        if (number == 0) return nullptr;
        textSlabNumbers_.push_back(number);
        *ref = number << slabs::kTextOffsetBits;
        return piece;
    }
    if (slabs::kTextSlabBytes - textUsed_ < len) {
        // What the last slab had left is lost (less than a quarter of it).
        char* slab = TakeSlab(slabs::kTextSlabBytes);
        if (slab == nullptr) return nullptr;
        std::uint32_t number = slabs::RegisterTextSlab(slab);
        if (number == 0) return nullptr;
        textSlabNumbers_.push_back(number);
        textSlab_ = slab;
        textSlabNumber_ = number;
        textUsed_ = 0;
    }
    *ref =
        textSlabNumber_ << slabs::kTextOffsetBits | static_cast<std::uint32_t>(textUsed_ / kUnit);
    char* at = textSlab_ + textUsed_;
    // Keeps textUsed_ a multiple of the unit; otherwise the division that makes the next offset
    // would drop a remainder and the reference would point before its text.
    textUsed_ += RoundUp(len, kUnit);
    return at;
}

TextRef LinkList::CopyText(std::string_view text) {
    TextRef ref = 0;
    // The extra byte for the NUL means that even an empty text takes space and gets a reference
    // other than 0.
    char* copy = TakeText(text.size() + 1, &ref);
    if (copy == nullptr) return 0;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return ref;
}

TextRef LinkList::KeepText(std::string_view text, std::size_t hash) {
    std::size_t slot = 0;
    // On a miss, Find leaves in slot the place for the new entry. Nothing may change the table
    // between this call and Insert.
    if (TextRef kept = texts_.Find(text, hash, &slot)) return kept;
    TextRef ref = CopyText(text);
    if (ref == 0) return 0;
    // Without room in the table the copy still serves its record, only unshared.
    (void)texts_.Insert(slot, hash, ref);
    return ref;
}

// The result 0 stands both for an empty name and for a shortage, so callers must also look at
// whether the name is empty.
TextRef LinkList::Physical(std::string_view name, std::size_t hash) {
    return name.empty() ? 0 : KeepText(name, hash);
}

LinkRecord* LinkList::NewRecord(TextRef text, TextRef physical) {
    // A new slab is registered before any member is changed, so a failure leaves the old slab's
    // state intact. Record n of a slab, counted from 0, lies n record sizes behind the slab
    // header.
    if (recordsInSlab_ == slabs::kRecordsPerSlab) {
        char* slab = TakeSlab(kSlab);
        if (slab == nullptr) return nullptr;
        std::uint32_t number = slabs::RegisterRecordSlab(slab);
        if (number == 0) return nullptr;
        recordSlabNumbers_.push_back(number);
        auto* header = reinterpret_cast<slabs::SlabHeader*>(slab);
        header->number = number;
        header->magic = slabs::kSlabMagic;
        recordSlab_ = slab;
        recordSlabNumber_ = number;
        recordsInSlab_ = 0;
    }
    void* at = recordSlab_ + slabs::kRecordSlabHeader + recordsInSlab_ * sizeof(LinkRecord);
    ++recordsInSlab_;
    totalRecords_ += 1;
    auto* r = new (at) LinkRecord();
    r->text_ = text;
    r->physical.ref_ = physical;
    return r;
}

LinkRecord* LinkList::Append(const char* text, const char* physical) {
    // The texts first: a record is made only when all of it could be had.
    TextRef t = KeepText(text);
    if (t == 0) return nullptr;
    std::string_view name = physical != nullptr ? std::string_view(physical) : std::string_view();
    TextRef n = Physical(name, TextSet::HashOf(name));
    if (n == 0 && !name.empty()) return nullptr;
    LinkRecord* r = NewRecord(t, n);
    if (r == nullptr) return nullptr;
    if (first_ == nullptr) first_ = r;
    // The main list is linked through firstChild, so this overwrites whatever the previous last
    // record held there.
    if (last_ != nullptr) last_->firstChild = r;
    last_ = r;
    return r;
}

// Walks to the end of the chain at each call, so the cost grows with its length. The chain must
// not be null, and first_ and last_ are not touched.
LinkRecord* LinkList::AppendToChain(LinkRecord* chain, const char* text, const char* physical) {
    TextRef t = KeepText(text);
    if (t == 0) return nullptr;
    LinkRecord* last = chain;
    while (last->nextSibling != nullptr) last = last->nextSibling;
    std::string_view name = physical != nullptr ? std::string_view(physical) : std::string_view();
    return AppendAfter(last, t, name, TextSet::HashOf(name));
}

// The record last must be the end of its chain: its nextSibling is overwritten, and records behind
// it would drop out. The text must be a reference this list has already kept.
LinkRecord* LinkList::AppendAfter(LinkRecord* last, TextRef text, std::string_view physical,
                                  std::size_t physicalHash) {
    TextRef n = Physical(physical, physicalHash);
    if (n == 0 && !physical.empty()) return nullptr;
    LinkRecord* r = NewRecord(text, n);
    if (r == nullptr) return nullptr;
    last->nextSibling = r;
    return r;
}

// Extras are made at the first need and lie in text space, found through a reference like a
// text's. They bypass the shared table, so each record has its own and may change them.
RecordExtras* LinkList::ExtrasOf(LinkRecord* r) {
    if (r->extras_ == 0) {
        TextRef ref = 0;
        char* at = TakeText(sizeof(RecordExtras), &ref);
        if (at == nullptr) return nullptr;
        new (at) RecordExtras();
        r->extras_ = ref;
    }
    return reinterpret_cast<RecordExtras*>(const_cast<char*>(slabs::TextAt(r->extras_)));
}

bool LinkList::SetFileSize(LinkRecord* r, ULONG size) {
    // Saves the extras for empty files. Once a record has extras, a size of 0 must still be
    // written, to replace an earlier one.
    if (size == 0 && r->extras_ == 0) return true;  // what a record without extras reads
    RecordExtras* extras = ExtrasOf(r);
    if (extras == nullptr) return false;
    extras->fileSize = size;
    return true;
}

bool LinkList::SetCheckOutcome(LinkRecord* r, long firstStatus, long finalStatus) {
    RecordExtras* extras = ExtrasOf(r);
    if (extras == nullptr) return false;
    extras->httpStatus = static_cast<std::int32_t>(firstStatus);
    extras->finalHTTP = static_cast<std::int32_t>(finalStatus);
    return true;
}

// One routine serves several fields through a member pointer. Setting a field again only changes
// its reference; the earlier text stays, as other records may share it.
bool LinkList::SetExtraText(LinkRecord* r, TextRef RecordExtras::*field, std::string_view text) {
    // The text before the extras: a text that cannot be had leaves the record as it was.
    TextRef ref = KeepText(text);
    if (ref == 0) return false;
    RecordExtras* extras = ExtrasOf(r);
    if (extras == nullptr) return false;
    extras->*field = ref;
    return true;
}

bool LinkList::SetMovedTo(LinkRecord* r, std::string_view url) {
    return SetExtraText(r, &RecordExtras::movedTo, url);
}

bool LinkList::SetHttpNote(LinkRecord* r, std::string_view note) {
    return SetExtraText(r, &RecordExtras::httpNote, note);
}

bool LinkList::SetSuggestion(LinkRecord* r, std::string_view link) {
    return SetExtraText(r, &RecordExtras::suggestion, link);
}

// The start record itself is not compared, so it can be a mere anchor. The match is exact, byte by
// byte, and the first one wins.
LinkRecord* FindInChainAfter(const LinkRecord* start, const char* text) {
    for (LinkRecord* r = start->nextSibling; r != nullptr; r = r->nextSibling) {
        if (std::strcmp(r->Text(), text) == 0) return r;
    }
    return nullptr;
}

// An unknown type gives an empty string, not null, so the result can be printed without a test.
const char* RecordTypeName(ULONG recordType) {
    switch (recordType) {
        case LLT_A:
            return "A";
        case LLT_IMG:
            return "IMG";
        case LLT_LINK:
            return "LINK";
        case LLT_FORM:
            return "FORM";
        case LLT_ISINDEX:
            return "ISINDEX";
        case LLT_CSS:
            return "CSS";
        case LLT_SCRIPT:
            return "SCRIPT";
        case LLT_IFRAME:
            return "IFRAME";
        case LLT_FRAME:
            return "FRAME";
        case LLT_SOURCE:
            return "SOURCE";
        case LLT_VIDEO:
            return "VIDEO";
        case LLT_AUDIO:
            return "AUDIO";
        case LLT_TRACK:
            return "TRACK";
        case LLT_EMBED:
            return "EMBED";
        case LLT_OBJECT:
            return "OBJECT";
        case LLT_AREA:
            return "AREA";
        case LLT_INPUT:
            return "INPUT";
        case LLT_BUTTON:
            return "BUTTON";
        case LLT_META:
            return "META";
        default:
            return "";
    }
}

// File type name from the first of the four type bits that is set; null when none is.
