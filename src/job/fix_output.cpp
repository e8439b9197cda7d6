// Putting a plan out: as a unified diff, or written over the documents.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "job/link_fixes.h"

namespace {

// The lines of a text, each with its line end ("\n", so a "\r" before it stays in the line).
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

constexpr std::size_t kContext = 3;

void AppendLine(char mark, std::string_view line, std::string* out) {
    *out += mark;
    out->append(line);
    if (line.empty() || line.back() != '\n') out->append("\n\\ No newline at end of file\n");
}

// "start,count" of a hunk's range, counted from 1 (a count of 0 names the line before).
std::string Range(std::size_t first, std::size_t count) {
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

void AppendDocumentDiff(const DocumentFix& fix, std::string* out) {
    const std::vector<std::string_view> before = LinesOf(fix.before);
    const std::vector<std::string_view> after = LinesOf(fix.after);
    // The edits never add or remove a line end: the lines pair up one to one.
    if (before.size() != after.size()) return;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) changed.push_back(i);
    }
    if (changed.empty()) return;
    *out += "--- a/" + fix.relative + "\n";
    *out += "+++ b/" + fix.relative + "\n";
    std::size_t k = 0;
    while (k < changed.size()) {
        // A hunk: changed lines whose contexts touch, with kContext lines around them.
        std::size_t last = k;
        while (last + 1 < changed.size() && changed[last + 1] - changed[last] <= 2 * kContext + 1) {
            ++last;
        }
        const std::size_t first = changed[k] >= kContext ? changed[k] - kContext : 0;
        const std::size_t end = std::min(before.size(), changed[last] + kContext + 1);
        *out += "@@ -" + Range(first, end - first) + " +" + Range(first, end - first) + " @@\n";
        std::size_t next = k;
        for (std::size_t i = first; i < end; ++i) {
            if (next <= last && changed[next] == i) {
                AppendLine('-', before[i], out);
                AppendLine('+', after[i], out);
                ++next;
            } else {
                AppendLine(' ', before[i], out);
            }
        }
        k = last + 1;
    }
}

bool ReadAll(int fd, std::string* text) {
    text->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The document as it is now, and its state; false when it is not the plan's text.
bool Unchanged(const DocumentFix& fix, struct stat* st) {
    int fd = open(fix.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string now;
    const bool ok = fstat(fd, st) == 0 && ReadAll(fd, &now) && now == fix.before;
    close(fd);
    return ok;
}

bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Writes fix.after beside the document and renames it over it, with the document's mode.
// A document reached through a symbolic link is written where the link leads, which stays.
std::string WriteOver(const DocumentFix& fix, const struct stat& seen) {
    std::string target = fix.path;
    if (char* real = realpath(fix.path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    std::string temp = target + ".vexlink-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    std::string why;
    if (fchmod(fd, seen.st_mode & 07777) != 0 || !WriteAll(fd, fix.after) || fsync(fd) != 0) {
        why = std::strerror(errno);
    }
    if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
    struct stat now {};
    if (why.empty() && (stat(target.c_str(), &now) != 0 || !SameState(now, seen))) {
        why = "it changed while it was being fixed";
    }
    if (why.empty() && rename(temp.c_str(), target.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty()) unlink(temp.c_str());
    return why;
}

}  // namespace

std::string UnifiedDiff(const FixPlan& plan) {
    std::string out;
    for (const DocumentFix& fix : plan.documents) AppendDocumentDiff(fix, &out);
    return out;
}

FixResult ApplyFixes(const FixPlan& plan) {
    FixResult result;
    result.changed = plan.changed;
    std::vector<struct stat> states(plan.documents.size());
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        if (!Unchanged(plan.documents[i], &states[i])) {
            result.changed.push_back(plan.documents[i].path);
        }
    }
    if (!result.changed.empty()) return result;
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        std::string why = WriteOver(plan.documents[i], states[i]);
        if (why.empty()) {
            result.fixed.push_back(i);
        } else {
            result.failed.push_back(plan.documents[i].path + ": " + why);
        }
    }
    return result;
}
