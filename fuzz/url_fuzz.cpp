// Fuzz target of the URL module: the input's first line is a base, the rest a reference. The
// pieces of a text must lie in it and compose back to it; a resolution must end with the
// reference's fragment and give views of its own text; keys must be their own keys; a
// collapsed path holds no "." or ".." component and no repeated "/"; a URL under a scope must
// share its origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "url/url.h"

namespace {

bool Inside(std::string_view piece, std::string_view text) {
    return piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size();
}

void CheckPieces(std::string_view text) {
    ParsedUrl u = ParseUrl(text);
    for (const std::optional<std::string_view>& piece :
         {u.scheme, u.authority, u.query, u.fragment, u.userinfo, u.port}) {
        if (piece && !piece->empty()) FUZZ_CHECK(Inside(*piece, text));
    }
    if (!u.path.empty()) FUZZ_CHECK(Inside(u.path, text));
    if (!u.host.empty()) FUZZ_CHECK(Inside(u.host, text) && u.authority);
    FUZZ_CHECK(ComposeUrl(u) == text);
}

void CheckResolution(std::string_view base, std::string_view ref) {
    std::string out;
    ParsedUrl r = ResolveReferenceInto(ParseUrl(base), ParseUrl(ref), &out);
    FUZZ_CHECK(out == ResolveReference(base, ref));
    FUZZ_CHECK(ComposeUrl(r) == out);
    if (!r.path.empty()) FUZZ_CHECK(Inside(r.path, out));
    ParsedUrl written = ParseUrl(ref);
    FUZZ_CHECK(r.fragment.has_value() == written.fragment.has_value());
    if (r.fragment) FUZZ_CHECK(*r.fragment == *written.fragment);
    // An absolute path taken from the reference has no dot segment left.
    const bool fromRef = !written.path.empty() || written.scheme || written.authority;
    if (fromRef && !r.path.empty() && r.path[0] == '/') {
        FUZZ_CHECK(RemoveDotSegments(r.path) == r.path);
    }
}

void CheckKeys(std::string_view url) {
    for (DotSegments dots : {DotSegments::kKeep, DotSegments::kRemove}) {
        const std::string key = NormaliseUrl(url, dots);
        FUZZ_CHECK(key.find('#') == std::string::npos);
        FUZZ_CHECK(NormaliseUrl(key, dots) == key);
    }
}

void CheckCollapse(std::string_view path) {
    std::string out;
    CollapsePath(path, &out);
    const std::string_view below =
        !out.empty() && out[0] == '/' ? std::string_view(out).substr(1) : std::string_view(out);
    std::size_t at = 0;
    while (at < below.size()) {
        std::size_t end = below.find('/', at);
        if (end == std::string_view::npos) end = below.size();
        std::string_view component = below.substr(at, end - at);
        FUZZ_CHECK(!component.empty() && component != "." && component != "..");
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t line = input.find('\n');
    std::string_view base = input.substr(0, line);
    std::string_view ref = line == std::string_view::npos ? "" : input.substr(line + 1);

    CheckPieces(input);
    CheckPieces(base);
    CheckPieces(ref);
    CheckResolution(base, ref);
    CheckKeys(ref);
    CheckCollapse(ref);
    const std::string resolved = ResolveReference(base, ref);
    if (IsUnderPath(resolved, base)) FUZZ_CHECK(SameOrigin(resolved, base));
    std::string decoded(ref);
    DecodePercent(&decoded);
    FUZZ_CHECK(decoded.size() <= ref.size());
    return 0;
}
