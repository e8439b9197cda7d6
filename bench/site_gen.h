// Synthetic sites for the scan benchmark: documents in nested directories, links between them,
// images, broken links, links to other servers and files that nothing links to.
#pragma once

#include <string>

struct SiteShape {
    int documents = 10000;
    int linksPerDocument = 40;
    int documentsPerDirectory = 50;
    unsigned seed = 1;
};

// What the generator made, for checking a scan's summary.
struct SiteCounts {
    long directories = 0;
    long documents = 0;
    long otherFiles = 0;
};

// Writes the site below root/docs (root itself must exist). Returns the counts; throws on a
// failed write.
SiteCounts GenerateSite(const std::string& root, const SiteShape& shape);
