// The profile's keys of remote checks that came with the cache, the answer policy, the
// exclusions and the [Host NAME] sections. These keys match whole (HTTPCache is not taken from
// a line of HTTPCacheAge, Header1 not from one of Header10); values lose their outer blanks.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "config/profile.h"
#include "config/settings.h"

namespace {

constexpr const char* kMainSection = "Vexlink";
// Each year is counted as 366 days, so the limit is 316,224,000,000 ms, or 3660 days. That does
// not fit in 32 bits, hence the ULL on the first factor, which makes the whole product 64 bits
// wide.
constexpr unsigned long long kTenYearsMs = 10ULL * 366 * 24 * 3600 * 1000;
constexpr unsigned long long kLongestIntervalMs = 3600ULL * 1000;

using KeyList = std::vector<std::pair<std::string, std::string>>;

std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

// The value of the first line whose key is key as a whole (ASCII case ignored).
std::optional<std::string> ValueOf(const KeyList& keys, std::string_view key) {
    // The first match wins, so a repeated key further down has no effect. A key with nothing after
    // its "=" gives an empty string, not nullopt, and callers rely on that difference: only a
    // missing key gets the default.
    for (const auto& [name, value] : keys) {
        if (EqualNoCase(name, key)) return Trimmed(value);
    }
    return std::nullopt;
}

bool IsTokenChar(char c) {
    // The cast keeps isalnum defined for bytes above 127, which are negative where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A digit may stand anywhere but first: A1 is a name, 1A is not.
bool IsVariableChar(char c, bool first) {
    return c == '_' || std::isalpha(static_cast<unsigned char>(c)) != 0 ||
           (!first && std::isdigit(static_cast<unsigned char>(c)) != 0);
}

// text with each ${NAME} replaced by the environment variable's value. False, and *problem
// the reason (never the value), for a ${ without its } or a variable that is not set.
bool ExpandVariables(const std::string& text, std::string* out, std::string* problem) {
    out->clear();
    // One pass from left to right. What a variable expands to is appended and not scanned again,
    // so a "${" inside a variable's value stays as text. In "Bearer ${TOKEN}" the reference starts
    // at 7 and closes at 14, the name is the 5 characters from 9, and copying goes on at 15.
    for (std::size_t i = 0; i < text.size();) {
        // A "$" without "{" after it, also as the last character, is copied as it is.
        if (text.compare(i, 2, "${") != 0) {
            *out += text[i++];
            continue;
        }
        std::size_t close = text.find('}', i + 2);
        // A missing "}" gives an empty name, so it ends in the same error as "${}".
        const std::string name =
            close == std::string::npos ? "" : text.substr(i + 2, close - i - 2);
        bool valid = !name.empty();
        for (std::size_t k = 0; k < name.size() && valid; ++k)
            valid = IsVariableChar(name[k], k == 0);
        if (!valid) {
            *problem = "holds a \"${\" that is not a variable name in braces, such as ${TOKEN}";
            return false;
        }
        const char* value = std::getenv(name.c_str());
        // Only an unset variable is an error; one that is set but empty expands to nothing.
        if (value == nullptr) {
            *problem = "names ${" + name + "}, which is not set in the environment";
            return false;
        }
        *out += value;
        i = close + 1;
    }
    return true;
}

// One "Name: value" header of a host section, or a problem (never quoting the value).
bool ReadHeader(const std::string& line, std::string* header, std::string* problem) {
    std::size_t colon = line.find(':');
    // Without a colon the name is empty and the token test below refuses the line. Only the first
    // colon splits, so a value may hold more of them, as a URL does. The name is not expanded: "{"
    // is no token character.
    std::string name = Trimmed(line.substr(0, colon == std::string::npos ? 0 : colon));
    bool token = !name.empty();
    for (char c : name) token = token && IsTokenChar(c);
    if (colon == std::string::npos || !token) {
        *problem = "is not a header line \"Name: value\"";
        return false;
    }
    std::string value;
    // Trimming comes before expansion, so blanks that a variable's own value brings along are
    // kept.
    if (!ExpandVariables(Trimmed(line.substr(colon + 1)), &value, problem)) return false;
    // A line break would end the header there and let the rest be read as another one.
    if (value.find_first_of("\r\n") != std::string::npos) {
        *problem = "holds a line break (CR or LF) once its variables are expanded: it is not sent";
        return false;
    }
    if (value.find('\0') != std::string::npos) {
        *problem = "holds a NUL byte once its variables are expanded: it is not sent";
        return false;
    }
    *header = name + ": " + value;
    return true;
}

// A number 1 to 1024 of a host section.
bool ReadCount(const std::string& text, ULONG* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol leaves end at the closing NUL there, as after a good
    // number. "32x" fails on *end. On failure *out keeps its value, so perHost stays 0, which
    // means HTTPPerHost applies.
    if (text.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1024) return false;
    *out = static_cast<ULONG>(n);
    return true;
}

// Takes the section's entries one by one. A bad one adds a problem and the rest are still read, so
// a single run reports them all; the host is added even then.
void LoadHost(const std::string& profile, const std::string& section, const std::string& name,
              Settings* s) {
    HostSettings host;
    host.name = name;
    // Only the stored name is folded; messages use the section as the profile spells it.
    for (char& c : host.name) c = FoldAscii(c);
    const std::string where = "[" + section + "]";
    for (const auto& [key, raw] : ReadIniSection(section.c_str(), profile.c_str())) {
        const std::string value = Trimmed(raw);
        std::string problem;
        if (EqualNoCase(key, "PerHost")) {
            if (!ReadCount(value, &host.perHost)) {
                problem = "PerHost of " + where + " must be a number from 1 to 1024, not \"" +
                          value + "\"";
            }
        } else if (EqualNoCase(key, "Interval")) {
            unsigned long long ms = 0;
            // A bare number counts milliseconds here, while HTTPCacheAge passes 1000 to count
            // seconds: "2" is 2 ms, "2s" is 2000 ms. The limit of 3,600,000 keeps the cast below
            // from losing anything.
            if (!ParseDuration(value, 1, &ms) || ms > kLongestIntervalMs) {
                problem = "Interval of " + where +
                          " must be a time of at most an hour (500ms, 2s; a bare number counts "
                          "milliseconds), not \"" +
                          value + "\"";
            } else {
                host.intervalMs = static_cast<ULONG>(ms);
            }
        } else if (EqualNoCase(key, "Accept")) {
            std::string bad;
            // Set even when the list is empty or bad, so an empty Accept replaces HTTPAccept with
            // no extra statuses instead of falling back to it.
            host.acceptGiven = true;
            if (!ParseStatusList(value, &host.accept, &bad)) {
                problem =
                    "Accept of " + where + " takes status numbers (403,999), not \"" + bad + "\"";
            }
        } else if (key.size() > 6 && StartsWithNoCase(key, "Header") &&
                   key.find_first_not_of("0123456789", 6) == std::string::npos) {
            std::string header;
            if (ReadHeader(value, &header, &problem)) {
                host.headers.push_back(std::move(header));
            } else {
                // ReadHeader's problem is only the end of a sentence; the key and section put in
                // front complete it.
                problem = key + " of " + where + " " + problem;
            }
        } else {
            problem = "Unknown key \"" + key + "\" in " + where +
                      " (it takes PerHost, Interval, Accept, Header1, Header2, ...)";
        }
        if (!problem.empty()) s->problems.push_back(problem);
    }
    s->hosts.push_back(std::move(host));
}

}  // namespace

bool ParseStatusList(const std::string& text, std::vector<long>* out, std::string* bad) {
    out->clear();
    for (const std::string& raw : SplitList(text)) {
        const std::string item = Trimmed(raw);
        // Empty items are skipped, so "403,,999" gives two statuses and an empty text gives an
        // empty list and true.
        if (item.empty()) continue;
        char* end = nullptr;
        long n = std::strtol(item.c_str(), &end, 10);
        // No errno test is needed: an overflowing number saturates far outside 100 to 999.
        if (*end != '\0' || n < 100 || n > 999) {
            *bad = item;
            out->clear();  // a list with a bad item is not taken in part
            return false;
        }
        out->push_back(n);
    }
    return true;
}

bool ParseDuration(const std::string& text, unsigned long long bareUnitMs, unsigned long long* ms) {
    const std::string t = Trimmed(text);
    std::size_t digits = 0;
    while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits])) != 0) ++digits;
    // Twelve digits at most keep strtoull from overflowing. A sign is no digit, so "-5" ends here
    // too.
    if (digits == 0 || digits > 12) return false;
    const unsigned long long n = std::strtoull(t.substr(0, digits).c_str(), nullptr, 10);
    const std::string unit = Trimmed(t.substr(digits));
    unsigned long long scale = 0;
    if (unit.empty()) {
        scale = bareUnitMs;
    } else if (EqualNoCase(unit, "ms")) {
        scale = 1;
    } else if (EqualNoCase(unit, "s")) {
        scale = 1000;
    } else if (EqualNoCase(unit, "m")) {
        scale = 60 * 1000;
    } else if (EqualNoCase(unit, "h")) {
        scale = 3600 * 1000;
    } else if (EqualNoCase(unit, "d")) {
        scale = 24 * 3600 * 1000;
    } else {
        return false;
    }
    // Dividing the limit avoids a product that could overflow. For "d" the scale is 86,400,000, so
    // 3660d passes and 3661d does not. bareUnitMs must not be 0, as it becomes the divisor.
    if (n > kTenYearsMs / scale) return false;
    *ms = n * scale;
    return true;
}

void LoadExclusionFile(const std::string& file, bool mustExist, Settings* s) {
    std::ifstream in(file);
    if (!in) {
        // Copied at once, since building the message could change errno.
        const int error = errno;
        if (error == ENOENT && !mustExist) return;
        s->problems.push_back("The exclusion file " + file +
                              " cannot be read: " + std::strerror(error));
        return;
    }
    std::string line;
    // n also counts blank and comment lines, so the origin "FILE:LINE" matches what an editor
    // shows.
    for (unsigned long n = 1; std::getline(in, line); ++n) {
        // Trimmed removes only blanks and tabs, so the CR of a CRLF file would otherwise become
        // part of the expression.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string expression = Trimmed(line);
        if (expression.empty() || expression[0] == '#') continue;
        s->exclusions.push_back(ExclusionRule{expression, file + ":" + std::to_string(n)});
    }
    // getline stops alike at the end of the file and on a read error; bad() tells them apart.
    // Rules read before the error stay in the list.
    if (in.bad()) {
        s->problems.push_back("The exclusion file " + file + " cannot be read to its end");
    }
}

void LoadRemoteSettings(const std::string& profile, const std::string& dataPath, Settings* s) {
    const KeyList main = ReadIniSection(kMainSection, profile.c_str());

    // An empty HTTPCache stays empty through PathInDataDir and means no cache; only a missing key
    // gives the default name.
    s->httpCache =
        PathInDataDir(dataPath, ValueOf(main, "HTTPCache").value_or("vexlink-cache.sqlite"));
    if (auto age = ValueOf(main, "HTTPCacheAge")) {
        unsigned long long ms = 0;
        if (ParseDuration(*age, 1000, &ms)) {
            // Whole seconds, rounded down: "12h" is 43,200,000 ms and gives 43,200.
            s->httpCacheAgeSeconds = static_cast<ULONG>(ms / 1000);
        } else {
            s->problems.push_back(
                "HTTPCacheAge must be a time such as 1d, 12h, 30m or 3600 (a "
                "bare number counts seconds; 0 turns reuse off), not \"" +
                *age + "\"");
        }
    }
    if (auto accept = ValueOf(main, "HTTPAccept")) {
        std::string bad;
        if (!ParseStatusList(*accept, &s->httpAccept, &bad)) {
            s->problems.push_back("HTTPAccept takes status numbers (403,999), not \"" + bad + "\"");
        }
    }
    if (auto unverified = ValueOf(main, "HTTPUnverified")) {
        if (EqualNoCase(*unverified, "Fail")) {
            s->httpUnverifiedFail = true;
        } else if (!EqualNoCase(*unverified, "Warn")) {
            s->problems.push_back("HTTPUnverified takes Warn or Fail, not \"" + *unverified + "\"");
        }
    }
    // Kept as an optional because has_value decides whether the file must exist: the default file
    // may be missing, one the profile names may not.
    const std::optional<std::string> exclude = ValueOf(main, "HTTPExclude");
    s->httpExclude = PathInDataDir(dataPath, exclude.value_or("vexlink-exclude.txt"));
    if (!s->httpExclude.empty()) LoadExclusionFile(s->httpExclude, exclude.has_value(), s);

    for (const std::string& section : ListIniSections(profile.c_str())) {
        if (section.size() < 5 || !StartsWithNoCase(section, "Host ")) continue;
        const std::string name = Trimmed(section.substr(5));
        if (name.empty()) {
            s->problems.push_back("A section [" + section + "] names no host");
            continue;
        }
        bool seen = false;
        // Later sections of the same host are skipped whole, not merged, whatever their letter
        // case.
        for (const HostSettings& h : s->hosts) seen = seen || EqualNoCase(h.name, name);
        if (!seen) LoadHost(profile, section, name, s);  // the first section of a name counts
    }
}
