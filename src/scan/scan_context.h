// What the stages of a site scan share while one job walks its tree: the settings, the link
// mapping, the record list, the document buffer pool, where status goes, the cancel token, and
// the walk's hand-over state, and the remote checks.
#pragma once

#include <string>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/progress.h"
#include "config/settings.h"
#include "log/status_reporter.h"
#include "paths/link_mapping.h"
#include "store/link_list.h"

class AnchorIndex;
class RemoteChecks;

// A directory path longer than this less one cannot be handled: links in it would be mapped
// against a cut name.
inline constexpr std::size_t kMaxLocation = 256;

// The names a directory listing matches: every name (hidden ones are left out separately).
inline constexpr const char* kSearchKey = "*.*";

struct ScanContext {
    const Settings& settings;
    const LinkMapper& mapper;
    LinkList& tree;
    Pool& documentPool;  // the document buffer pool: each document is read whole into it
    StatusReporter& status;
    const CancelToken& cancel;

    // The directory of the entry or document being handled (no trailing "/").
    std::string currentLocation;

    // The remote checks of this walk; null when links to other servers are not checked.
    RemoteChecks* remote = nullptr;
    // Counters a front end may show while the walk goes on; null when nobody reads them.
    ScanProgress* progress = nullptr;
    // The anchors of the documents parsed so far (CheckAnchors); null when they are not kept.
    AnchorIndex* anchors = nullptr;
};
