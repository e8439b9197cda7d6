// Compiled in the store library's view of the headers: an include of a layer above must not
// compile. The build of this file is a test that is expected to fail.
#include "scan/walk.h"
#include "store/link_list.h"

int StoreIncludesScan() { return static_cast<int>(WalkResult::kComplete); }
