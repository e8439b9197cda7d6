// A reference resolved against its base (RFC 3986, section 5), and the mapping's path below a
// top.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

std::string RemoveDotSegments(std::string_view path) {
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> kept;
    bool endsAsFolder = false;
    std::size_t i = absolute ? 1 : 0;
    for (;;) {
        std::size_t slash = path.find('/', i);
        bool last = slash == std::string_view::npos;
        std::string_view segment = path.substr(i, last ? std::string_view::npos : slash - i);
        endsAsFolder = false;
        if (segment == ".") {
            endsAsFolder = true;
        } else if (segment == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(segment);
            }
            endsAsFolder = true;
        } else {
            kept.push_back(segment);
        }
        if (last) break;
        i = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) out += "/";
        out += kept[k];
    }
    if (endsAsFolder && !kept.empty()) out += "/";
    return out;
}

ParsedUrl ResolveReferenceInto(const ParsedUrl& base, const ParsedUrl& ref, std::string* out) {
    // The target's pieces (5.2.2): views of base and ref, and a path of its own.
    ParsedUrl t;
    std::string path;
    if (ref.scheme) {
        t = ref;
        path = RemoveDotSegments(ref.path);
    } else {
        if (ref.authority) {
            t.authority = ref.authority;
            path = RemoveDotSegments(ref.path);
            t.query = ref.query;
        } else {
            if (ref.path.empty()) {
                path = base.path;
                t.query = ref.query ? ref.query : base.query;
            } else {
                if (ref.path[0] == '/') {
                    path = RemoveDotSegments(ref.path);
                } else if (base.authority && base.path.empty()) {
                    // 5.2.3: a base with an authority and an empty path merges as "/".
                    std::string merged = "/";
                    merged += ref.path;
                    path = RemoveDotSegments(merged);
                } else {
                    std::size_t slash = base.path.rfind('/');
                    std::string merged(slash == std::string_view::npos
                                           ? std::string_view()
                                           : base.path.substr(0, slash + 1));
                    merged += ref.path;
                    path = RemoveDotSegments(merged);
                }
                t.query = ref.query;
            }
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
        t.fragment = ref.fragment;
    }
    t.path = path;
    return ComposeUrlInto(t, out);
}

std::string ResolveReference(std::string_view base, std::string_view ref) {
    std::string out;
    ResolveReferenceInto(ParseUrl(base), ParseUrl(ref), &out);
    return out;
}

void CollapsePath(std::string_view path, std::string* out) {
    if (path.empty()) {
        out->clear();
        return;
    }
    // Written in place, one component after the other (a path without "//", "/." or a leading
    // "." comes out as it went in): the answer is never longer than the path and a final "/",
    // and most components are a few bytes, shorter than a search call is worth.
    out->resize(path.size() + 1);
    char* written = out->data();
    std::size_t size = 0;
    if (path.front() == '/') written[size++] = '/';
    const std::size_t top = size;  // ".." never takes away more than was added
    std::string_view last;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = at;
        while (end < path.size() && path[end] != '/') ++end;
        last = path.substr(at, end - at);
        if (last == "..") {
            // Back to the last "/" written, not below the top.
            std::size_t slash = size;
            while (slash > 0 && written[slash - 1] != '/') --slash;
            size = slash == 0 || slash - 1 < top ? top : slash - 1;
        } else if (!last.empty() && last != ".") {
            if (size > top) written[size++] = '/';
            std::memcpy(written + size, last.data(), last.size());
            size += last.size();
        }
        at = end + 1;
    }
    bool folder = last.empty() || last == "." || last == "..";
    if (folder && size > top) written[size++] = '/';
    out->resize(size);
}
