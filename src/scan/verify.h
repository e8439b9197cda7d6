// Link verification: classifies one link record and tests its target (on disk, or with a HEAD
// request when remote checks are on).
#pragma once

#include "paths/link_mapping.h"
#include "scan/scan_context.h"

// Verifies the link record: adds its class and not-found bits to its status and, for a checked
// remote link, stores its status and moved location.
void VerifyLink(ScanContext& scan, LinkRecord* link);

// The same verification for a link whose mapping the caller has just made from the record's
// text: saves the second mapping of each occurrence.
void VerifyMappedLink(ScanContext& scan, LinkRecord* link, const MappedLink& mapped);
