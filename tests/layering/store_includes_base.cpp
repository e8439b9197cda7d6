// The same build set-up as store_includes_scan.cpp with a layer below only: it compiles, so the
// failure of the other probe comes from the layer rule and not from the set-up.
#include "base/pool.h"
#include "store/link_list.h"

int StoreIncludesBase() { return static_cast<int>(ERROR_DOSSUB_NOMEM); }
