// Writes a link to another file the way an old link was written: a relative link stays
// relative to its document, a site-absolute one stays site-absolute, one that names the site's
// own address keeps it, and the query and fragment are kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "paths/link_mapping.h"

// The link that replaces written (a link of a document in documentFolder, no trailing "/") so
// that it leads to newPath (a file under roots.documentRoot). None when the old link's form
// cannot lead there (another server, a scheme, a path under another root).
[[nodiscard]] std::optional<std::string> RewriteLink(std::string_view written,
                                                     std::string_view documentFolder,
                                                     std::string_view newPath,
                                                     const SiteRoots& roots);

// A file path as a link writes it: the bytes a URL path cannot hold as they are ("%", "?", "#",
// blanks, quotes, "<", ">", "&", "\" and control characters) as %XX escapes.
std::string EscapeLinkPath(std::string_view path);
