// Link verification: classifies one link record and tests its target (on disk, or through the
// walk's remote checks when they are on).
#pragma once

#include <string_view>

#include "paths/link_mapping.h"
#include "scan/scan_context.h"

// Verifies the link record: adds its class and not-found bits to its status and, for a checked
// remote link, starts its check (the record gets its outcome when the check ends).
void VerifyLink(ScanContext& scan, LinkRecord* link);

// The same verification for a link whose mapping the caller has just made from the record's
// text: saves the second mapping of each occurrence.
void VerifyMappedLink(ScanContext& scan, LinkRecord* link, const MappedLink& mapped);

// Whether the local file a mapped link names is not there (with EquivalentHTMLTypes, neither
// its twin). Safe on any thread.
[[nodiscard]] bool LocalTargetMissing(const LinkMapper& mapper, std::string_view path);

// The verification of a link whose mapping and lookup were made elsewhere (a parse on another
// thread): kind and path as the mapping gave them, missing as its lookup found (what
// LocalTargetMissing says of the path).
void RecordVerification(ScanContext& scan, LinkRecord* link, LinkKind kind, std::string_view path,
                        bool missing);
