/*
 * Hands out and takes back the slab numbers that index the two global tables. The free functions
 * at the end forward to one SlabNumbers per table, each with its own lock, so record and text
 * registrations do not wait for each other. Lookups read the arrays directly, without these
 * objects.
 */
#include "store/record_slabs.h"

#include <mutex>
#include <vector>

namespace slabs {

char* gRecordSlabs[kRecordSlabCount];
char* gTextSlabs[kTextSlabCount];

namespace {

// The numbers of one table: those given back are given out again first.
class SlabNumbers {
  public:
    SlabNumbers(char** table, std::size_t count) : table_(table), count_(count) {}

    std::uint32_t Register(char* base) {
        std::lock_guard<std::mutex> guard(lock_);
        std::uint32_t number = 0;
        if (!free_.empty()) {
            number = free_.back();
            free_.pop_back();
        } else if (next_ < count_) {
            // With a count_ of 4, fresh numbers are 1, 2 and 3; a fourth Register then returns 0
            // unless one was released.
            number = static_cast<std::uint32_t>(next_++);
        } else {
            return 0;
        }
        table_[number] = base;
        ++inUse_;
        return number;
    }

    void Release(std::uint32_t number) {
        // Without this test, 0 would enter free_ and later be handed out as a real number.
        if (number == 0) return;
        std::lock_guard<std::mutex> guard(lock_);
        table_[number] = nullptr;
        free_.push_back(number);
        --inUse_;
    }

    std::size_t InUse() {
        std::lock_guard<std::mutex> guard(lock_);
        return inUse_;
    }

  private:
    std::mutex lock_;
    char** table_;
    std::size_t count_;
    std::size_t next_ = 1;  // 0 stays "none"
    std::size_t inUse_ = 0;
    std::vector<std::uint32_t> free_;
};

SlabNumbers& RecordNumbers() {
    // Built on the first call, so static initialisers elsewhere can register slabs too.
    static SlabNumbers numbers(gRecordSlabs, kRecordSlabCount);
    return numbers;
}

SlabNumbers& TextNumbers() {
    static SlabNumbers numbers(gTextSlabs, kTextSlabCount);
    return numbers;
}

}  // namespace

std::uint32_t RegisterRecordSlab(char* base) { return RecordNumbers().Register(base); }
std::uint32_t RegisterTextSlab(char* base) { return TextNumbers().Register(base); }
void ReleaseRecordSlab(std::uint32_t number) { RecordNumbers().Release(number); }
void ReleaseTextSlab(std::uint32_t number) { TextNumbers().Release(number); }
std::size_t RecordSlabsInUse() { return RecordNumbers().InUse(); }
std::size_t TextSlabsInUse() { return TextNumbers().InUse(); }

}  // namespace slabs
