// Fuzz target of the sitemap reader: the input is a sitemap file's body. Parsing must never
// fail and every URL kept must keep its bounds; the same bytes gzipped must read the same; and
// tighter limits must read a beginning of what the default limits read.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "net/gzip_reader.h"
#include "net/sitemap.h"

namespace {

std::string Gzip(std::string_view text) {
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own zlib
    // wrapper.
    FUZZ_CHECK(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    // The output must hold the whole stream at once: the single deflate call below has to end with
    // Z_STREAM_END, and there is no loop to supply more room.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

void CheckUrls(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        FUZZ_CHECK(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"));
        FUZZ_CHECK(url.size() <= kSitemapMaxLocBytes);
        FUZZ_CHECK(std::none_of(url.begin(), url.end(), [](char c) {
            // Without the cast, a UTF-8 byte from 0x80 up would be negative where char is signed
            // and count as a control character.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }));
    }
}

// The size test must come first, because std::equal reads as many elements of all as part has. An
// empty part passes.
bool StartsWith(const std::vector<std::string>& all, const std::vector<std::string>& part) {
    return part.size() <= all.size() && std::equal(part.begin(), part.end(), all.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    SitemapLimits limits;
    SitemapContent full = ParseSitemap(body, limits);
    CheckUrls(full.pages);
    CheckUrls(full.sitemaps);
    FUZZ_CHECK(full.pages.empty() || full.sitemaps.empty());

    // A body that already looks gzipped would be wrapped twice, so only others are compared.
    if (!LooksGzipped(body)) {
        SitemapContent gzipped = ParseSitemap(Gzip(body), limits);
        FUZZ_CHECK(gzipped.pages == full.pages);
        FUZZ_CHECK(gzipped.sitemaps == full.sitemaps);
        FUZZ_CHECK(gzipped.truncated == full.truncated);
        FUZZ_CHECK(gzipped.error == full.error);
    }

    SitemapLimits tight;
    // Halving gives a limit of 0 for an input of 0 or 1 byte.
    tight.maxBytes = size / 2;
    tight.maxUrls = 3;
    tight.maxFiles = 2;
    SitemapContent part = ParseSitemap(body, tight, 1);
    CheckUrls(part.pages);
    // With maxUrls 3 and the 1 passed as third argument, 3 - 1 = 2 pages may remain.
    FUZZ_CHECK(part.pages.size() <= 2 && part.sitemaps.size() <= 2);
    FUZZ_CHECK(StartsWith(full.pages, part.pages));
    FUZZ_CHECK(StartsWith(full.sitemaps, part.sitemaps));
    return 0;
}
