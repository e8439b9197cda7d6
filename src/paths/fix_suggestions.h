// The suggestion step of a search: after the walk, each broken local link gets the link that
// most likely fixes it, written the way it was written, or none.
#pragma once

#include "base/cancel.h"
#include "paths/link_mapping.h"
#include "paths/orphans.h"
#include "store/link_list.h"

// What the step did, for tests and measurements.
struct SuggestTotals {
    std::size_t files = 0;      // files of the tree the suggestions are chosen from
    std::size_t broken = 0;     // broken local links asked about
    std::size_t suggested = 0;  // of them, those that got a suggestion
};

// Sets the suggestion of every link record under root whose local target (under the document
// root) is missing: the files of the tree are the candidates (SuggestionIndex), the new link is
// written like the old one (RewriteLink) and must map to the chosen file, else there is none.
// The texts live in list's pool. Polls cancel at each record. targets: what the cross reference
// found each document's links reach (MarkReachedFiles), or null to find it here; its links are
// let go of once the crawl has taken them.
SuggestTotals SuggestFixes(LinkRecord* root, LinkList& list, const LinkMapper& mapper,
                           const CancelToken& cancel, LinkTargets* targets = nullptr);
