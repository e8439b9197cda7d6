// Orphan detection: marks every file record that some link reaches.
#pragma once

#include <string>
#include <unordered_map>

#include "scan/job.h"

void GarbageCollection(PHTMLINFOBLOCK HIB);
void SearchGarbage(PHTMLINFOBLOCK HIB, PLL_R Start);
PLL_R FindPhysical(PLL_R Start, const char* Physical);

// The file records of a tree by file name, ASCII letter case folded. Find gives for every name
// exactly the record that FindPhysical on the same chain gives (the first file record in its
// depth-first order, descending through everything but documents, never a directory), in one
// hash lookup instead of a walk of the tree.
class PhysicalIndex {
  public:
    explicit PhysicalIndex(PLL_R Start);
    PLL_R Find(const char* Physical) const;
    std::size_t size() const { return byName_.size(); }

  private:
    std::unordered_map<std::string, PLL_R> byName_;
    mutable std::string key_;  // work area of Find
};
