// Writes one synthetic site: bench_site_gen DIR [DOCUMENTS [LINKS [SEED]]]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "site_gen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_site_gen DIR [DOCUMENTS [LINKS [SEED]]]\n");
        return 2;
    }
    SiteShape shape;
    // atoi returns 0 for text that is no number, so the check below catches that for documents and
    // links; a seed of 0 is valid.
    if (argc > 2) shape.documents = std::atoi(argv[2]);
    if (argc > 3) shape.linksPerDocument = std::atoi(argv[3]);
    if (argc > 4) shape.seed = static_cast<unsigned>(std::atoi(argv[4]));
    if (shape.documents < 1 || shape.linksPerDocument < 1) {
        std::fprintf(stderr, "bench_site_gen: DOCUMENTS and LINKS must be at least 1\n");
        return 2;
    }
    try {
        // GenerateSite expects the root to exist. A directory that is already there is accepted,
        // and a failure throws, which is why the call sits inside the try.
        std::filesystem::create_directories(argv[1]);
        SiteCounts c = GenerateSite(argv[1], shape);
        std::printf("%ld directories, %ld documents, %ld other files in %s/docs\n", c.directories,
                    c.documents, c.otherFiles, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_site_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
