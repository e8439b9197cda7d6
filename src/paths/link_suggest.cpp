/*
 * Proposes an existing file for a path that leads nowhere. Files are added first, each under an id
 * that is its position in files_, and three key lists lead from folded path, name and folder to
 * those ids. The keys are views of text the index keeps itself, and they must be sorted before a
 * lookup, which Prepare does ahead of time or Suggest does on demand. Suggest then runs its rules
 * in table order: a decisive one answers alone, the others must name the same file, and a tie in
 * one that runs ends the search without an answer.
 */
#include "paths/link_suggest.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "base/parallel.h"

namespace {

// Only ASCII letters are folded, so the length stays the same and the bytes of other characters
// are left as they are.
char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldChar(c);
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name without its extension (the last "." and what follows; a leading "." is no
// extension), and the extension with its ".".
std::string_view StemOf(std::string_view name) {
    // "a.tar.gz" has the stem "a.tar", while ".profile" is all stem and has no extension.
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}
std::string_view ExtensionOf(std::string_view name) { return name.substr(StemOf(name).size()); }

std::vector<std::string_view> Components(std::string_view folder) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (begin <= folder.size()) {
        std::size_t slash = folder.find('/', begin);
        if (slash == std::string_view::npos) slash = folder.size();
        if (slash > begin) parts.push_back(folder.substr(begin, slash - begin));
        begin = slash + 1;
    }
    return parts;
}

// Steps from one folder to another through the tree: up to their common folder, then down.
int FolderSteps(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    // From "/a/b" to "/a/c/d" one folder is common, so it takes one step up and two down: 3.
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    return static_cast<int>((a.size() - common) + (b.size() - common));
}

// How many folders above the name two paths share, counted from the name upward.
int SharedTail(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    // "/old/guide/img" and "/new/guide/img" share 2. Counting from the end recognises a subtree
    // that now hangs somewhere else.
    int shared = 0;
    while (shared < static_cast<int>(a.size()) && shared < static_cast<int>(b.size()) &&
           a[a.size() - 1 - shared] == b[b.size() - 1 - shared]) {
        ++shared;
    }
    return shared;
}

// Slips allowed in a name of this stem length: short names have too many neighbours.
int SlipsAllowed(std::size_t stemLength) {
    if (stemLength < 4) return 0;
    return stemLength < 8 ? 1 : 2;
}

// Whether two names hold other numbers ("3.10" and "3.11", "part1" and "part2", "1.4.1" and
// "1.4.11"): those are other files of a numbered series, never a typing slip.
bool NumbersDiffer(std::string_view a, std::string_view b) {
    // Just the digits are compared, in order, and whatever lies between them is skipped. A change
    // of letters or separators therefore never counts as another number.
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < a.size() && !IsDigit(a[i])) ++i;
        while (j < b.size() && !IsDigit(b[j])) ++j;
        // One name has run out of digits. They differ if the other still has one, as "1.4.11" has
        // after "1.4.1" is used up.
        if (i == a.size() || j == b.size()) return i != a.size() || j != b.size();
        if (a[i] != b[j]) return true;
        ++i;
        ++j;
    }
}

}  // namespace

// The folder comes without its trailing "/". It is empty both for a bare name and for a file
// directly under "/".
std::string_view FolderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Counts insertions, deletions, replacements and swaps of neighbouring characters, each as one
// slip: "idnex" and "index" are 1 apart. A result of limit + 1 means "more than limit", not the
// exact distance.
int SlipDistance(std::string_view a, std::string_view b, int limit) {
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    // Each slip changes the length by at most one, so the difference in length is a lower bound
    // and the table can be skipped.
    if (std::abs(n - m) > limit) return limit + 1;
    // Three rows of the optimal-string-alignment table.
    std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
    for (int j = 0; j <= m; ++j) previous[j] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        int rowBest = current[0];
        for (int j = 1; j <= m; ++j) {
            int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap reaches back two rows and two columns, which is why the row before the
            // previous one is kept.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d = std::min(d, before[j - 2] + 1);
            }
            current[j] = d;
            rowBest = std::min(rowBest, d);
        }
        // Values in later rows cannot fall below the smallest of this one, so once it exceeds the
        // limit the answer is settled.
        if (rowBest > limit) return limit + 1;
        // The two swaps rotate the rows: the one just filled becomes previous, and the oldest
        // becomes the buffer that the next pass overwrites.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return std::min(previous[m], limit + 1);
}

// Copies text into a block that is never resized, so views handed out earlier stay valid while
// more is added. When the current block has too little room, its rest is given up and a new one
// started, larger than usual if the text needs it.
std::string_view SuggestionIndex::Keep(std::string_view text) {
    if (text.size() > copyLeft_) {
        const std::size_t size = std::max<std::size_t>(65536, text.size());
        copies_.emplace_back(new char[size]);
        copyAt_ = copies_.back().get();
        copyLeft_ = size;
    }
    char* at = copyAt_;
    std::copy(text.begin(), text.end(), at);
    copyAt_ += text.size();
    copyLeft_ -= text.size();
    return std::string_view(at, text.size());
}

// The id must equal the position in both files_ and placement_, because the rules use it to index
// either. All keys are made from the kept copy, so the caller's path may go away afterwards.
void SuggestionIndex::AddFile(std::string_view path, Placement placement) {
    const auto id = static_cast<std::uint32_t>(files_.size());
    const std::string_view kept = Keep(path);
    files_.push_back(kept);
    placement_.push_back(placement);
    const std::string folded = Folded(kept);
    // A path that folding leaves unchanged shares its copy instead of taking room twice.
    byFoldedPath_.Add(folded == kept ? kept : Keep(folded), id);
    byName_.Add(NameOf(kept), id);
    byFolder_.Add(FolderOf(kept), id);
    sorted_ = false;
}

// Adds many files with the same result as AddFile in a loop, in two parallel passes: the first
// measures each path, the second copies it and fills its slots. placements must hold one entry for
// each path, in the same order.
void SuggestionIndex::AddFiles(const std::vector<std::string_view>& paths,
                               const std::vector<Placement>& placements) {
    const std::size_t count = paths.size();
    if (count == 0) return;
    const unsigned threads = StepThreads();
    const std::size_t runs = std::min<std::size_t>(count, std::size_t{threads} * 16);
    auto eachOfRun = [&](std::size_t run, auto visit) {
        // The bounds cover every index exactly once, whatever the division leaves over: 10 paths
        // in 4 runs are split at 0, 2, 5, 7 and 10.
        for (std::size_t i = count * run / runs; i < count * (run + 1) / runs; ++i) visit(i);
    };
    // Where each path's copy goes (and after it its folded copy, when folding changes it), in
    // one piece for all.
    std::vector<std::size_t> at(count + 1, 0);
    // One char per path rather than a vector<bool>, whose packed bits neighbouring runs could not
    // write at the same time without a data race.
    std::vector<char> folds(count, 0);
    RunTasks(runs, threads, [&](std::size_t run, unsigned) {
        eachOfRun(run, [&](std::size_t i) {
            const std::string_view path = paths[i];
            folds[i] =
                std::any_of(path.begin(), path.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
            at[i + 1] = path.size() * (folds[i] != 0 ? 2 : 1);
        });
    });
    // Turns sizes into offsets. For "/a" and "/B" the sizes are 2 and 4 (the second needs a folded
    // copy), so at becomes 0, 2, 6: each path's start, then the total.
    for (std::size_t i = 0; i < count; ++i) at[i + 1] += at[i];
    char* piece = nullptr;
    if (at[count] > 0) {
        copies_.emplace_back(new char[at[count]]);
        piece = copies_.back().get();
    }
    const std::size_t first = files_.size();
    // Everything reaches its final size before the threads start. Each task then writes to slots
    // of its own, and nothing is reallocated under another one.
    files_.resize(first + count);
    placement_.resize(first + count);
    byFoldedPath_.Grow(count);
    byName_.Grow(count);
    byFolder_.Grow(count);
    RunTasks(runs, threads, [&](std::size_t run, unsigned) {
        eachOfRun(run, [&](std::size_t i) {
            const std::string_view path = paths[i];
            char* copy = piece + at[i];
            std::copy(path.begin(), path.end(), copy);
            const std::string_view kept(copy, path.size());
            std::string_view folded = kept;
            if (folds[i] != 0) {
                char* fold = copy + path.size();
                for (std::size_t c = 0; c < path.size(); ++c) fold[c] = FoldChar(path[c]);
                folded = std::string_view(fold, path.size());
            }
            const std::size_t place = first + i;
            const auto id = static_cast<std::uint32_t>(place);
            files_[place] = kept;
            placement_[place] = placements[i];
            byFoldedPath_.Set(place, folded, id);
            byName_.Set(place, NameOf(kept), id);
            byFolder_.Set(place, FolderOf(kept), id);
        });
    });
    sorted_ = false;
}

// Sorting puts equal keys side by side. A hash table over the sorted entries then points to the
// first entry of each group, and Find reads on from there.
void SuggestionIndex::Keys::Sort() {
    std::stable_sort(entries_.begin(), entries_.end());
    // The size is a power of two, so the mask can replace a division, and at least twice the
    // number of entries, so a free slot remains to end each probe. 10 entries get 32 slots.
    std::size_t size = 16;
    while (size < 2 * entries_.size()) size *= 2;
    runs_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i > 0 && entries_[i].first == entries_[i - 1].first) continue;
        std::size_t at = std::hash<std::string_view>()(entries_[i].first) & mask;
        while (runs_[at] != 0) at = (at + 1) & mask;
        // Stored plus one, since 0 marks a free slot.
        runs_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

SuggestionIndex::Ids SuggestionIndex::Keys::Find(std::string_view key) const {
    Ids ids;
    if (runs_.empty()) return ids;
    const std::size_t mask = runs_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>()(key) & mask; runs_[at] != 0;
         at = (at + 1) & mask) {
        std::size_t first = runs_[at] - 1;
        // Another key with a colliding hash may sit here, so the probe goes on until the key
        // matches or a free slot shows that it is absent.
        if (entries_[first].first != key) continue;
        for (std::size_t i = first; i < entries_.size() && entries_[i].first == key; ++i) {
            ids.push_back(entries_[i].second);
        }
        break;
    }
    return ids;
}

// Although const, this changes the key lists when files were added since the last sort. Threads
// that share the index need that sort finished beforehand, which Prepare takes care of.
void SuggestionIndex::SortKeys() const {
    if (sorted_) return;
    byFoldedPath_.Sort();
    byName_.Sort();
    byFolder_.Sort();
    sorted_ = true;
}

void SuggestionIndex::Prepare() {
    if (sorted_) return;
    Keys* keys[] = {&byFoldedPath_, &byName_, &byFolder_};
    // The three lists have no data in common, so each can be sorted by its own task. The flag is
    // set after all of them are done.
    RunTasks(3, StepThreads(), [&](std::size_t task, unsigned) { keys[task]->Sort(); });
    sorted_ = true;
}

std::optional<Suggestion> SuggestionIndex::Suggest(std::string_view missing,
                                                   std::size_t documents) const {
    using Rule = Outcome (SuggestionIndex::*)(const Query&, std::string*) const;
    static constexpr struct {
        SuggestRule rule;
        Rule run;
        bool decisive;  // answers alone; else all the others that answer must agree
    } kRules[] = {
        {SuggestRule::kCase, &SuggestionIndex::ByCase, true},
        {SuggestRule::kHtmlTwin, &SuggestionIndex::ByHtmlTwin, true},
        {SuggestRule::kSameName, &SuggestionIndex::BySameName, false},
        {SuggestRule::kMovedFolder, &SuggestionIndex::ByMovedFolder, false},
        {SuggestRule::kTypo, &SuggestionIndex::ByTypo, false},
        {SuggestRule::kNewWord, &SuggestionIndex::ByNewWord, false},
    };
    // Without a file name at the end there is nothing for the rules to compare.
    if (missing.empty() || missing.back() == '/') return std::nullopt;
    SortKeys();
    std::optional<Suggestion> answer;
    std::string found;
    for (const auto& row : kRules) {
        Outcome outcome = (this->*row.run)(Query{missing, documents}, &found);
        // A tie also discards an answer that an earlier rule gave, because several files then fit
        // equally well.
        if (outcome == Outcome::kTie) return std::nullopt;
        if (outcome != Outcome::kFound) continue;
        if (row.decisive) return Suggestion{row.rule, found};
        if (!answer) {
            answer = Suggestion{row.rule, found};
        } else if (answer->path != found) {
            return std::nullopt;  // two rules, two files
        }
    }
    return answer;
}

// Keeps the ids of files marked kUnreached, and with movedWith also those marked kMovedWith, in
// the order given. Rules that call it pass over files with other placements.
SuggestionIndex::Ids SuggestionIndex::LostLinks(const Ids& ids, bool movedWith) const {
    Ids out;
    for (std::uint32_t id : ids) {
        if (placement_[id] == Placement::kUnreached ||
            (movedWith && placement_[id] == Placement::kMovedWith)) {
            out.push_back(id);
        }
    }
    return out;
}

SuggestionIndex::Outcome SuggestionIndex::ByCase(const Query& query, std::string* found) const {
    const std::string_view missing = query.missing;
    const Ids ids = byFoldedPath_.Find(Folded(missing));
    if (ids.empty()) return Outcome::kNone;
    // Several files differ from the link in letter case alone, and nothing here prefers one of
    // them.
    if (ids.size() != 1) return Outcome::kTie;
    *found = files_[ids.front()];
    return Outcome::kFound;
}

SuggestionIndex::Outcome SuggestionIndex::ByHtmlTwin(const Query& query, std::string* found) const {
    const std::string_view missing = query.missing;
    std::string_view name = NameOf(missing);
    std::string extension = Folded(ExtensionOf(name));
    const char* twin = extension == ".html" ? "htm" : extension == ".htm" ? "html" : nullptr;
    if (twin == nullptr) return Outcome::kNone;
    // The extension's length includes its ".", and adding 1 keeps that "." in the base:
    // "/a/x.html" gives 9 - 5 + 1 = 5 characters, "/a/x.".
    std::string_view base = missing.substr(0, missing.size() - extension.size() + 1);  // "x."
    // The twin as the link writes its extension's case first ("A.HTM" -> "A.HTML"), then in any
    // letter case, each only when exactly one file is it.
    std::string sameCase(base);
    // The first letter decides for the whole extension, so ".Htm" is looked for as ".HTML" first.
    const bool upper = ExtensionOf(name).size() > 1 && ExtensionOf(name)[1] == 'H';
    for (const char* c = twin; *c != '\0'; ++c) sameCase += upper ? static_cast<char>(*c - 32) : *c;
    const Ids twins = byFoldedPath_.Find(Folded(sameCase));
    if (twins.empty()) return Outcome::kNone;
    for (std::uint32_t id : twins) {
        // An exact match wins even when other files differ from it only in case. Without one, a
        // single candidate is required.
        if (files_[id] == sameCase) {
            *found = files_[id];
            return Outcome::kFound;
        }
    }
    if (twins.size() != 1) return Outcome::kTie;
    *found = files_[twins.front()];
    return Outcome::kFound;
}

SuggestionIndex::Outcome SuggestionIndex::BySameName(const Query& query, std::string* found) const {
    const std::string_view missing = query.missing;
    const Ids named = byName_.Find(NameOf(missing));
    if (named.empty()) return Outcome::kNone;
    const Ids ids = LostLinks(named, false);
    if (ids.empty()) return Outcome::kNone;
    // A lone candidate is taken however far away it lies; the distance matters only among several.
    if (ids.size() == 1) {
        *found = files_[ids.front()];
        return Outcome::kFound;
    }
    // Several files have the name: one is taken only when it is clearly the nearest to the
    // link's folder (two steps nearer than any other), and near (a folder beside it, above or
    // below it). Otherwise the next rules may still tell them apart.
    // A file that keeps more of the link's folder names than the nearest one (a folder that
    // moved, the next rule) makes the nearest one no clear answer.
    const std::vector<std::string_view> from = Components(FolderOf(missing));
    int best = INT_MAX;
    int second = INT_MAX;
    int bestShared = 0;
    int mostShared = 0;
    std::uint32_t bestId = 0;
    for (std::uint32_t id : ids) {
        const std::vector<std::string_view> to = Components(FolderOf(files_[id]));
        int steps = FolderSteps(from, to);
        int shared = SharedTail(from, to);
        mostShared = std::max(mostShared, shared);
        if (steps < best) {
            second = best;
            best = steps;
            bestId = id;
            bestShared = shared;
        } else if (steps < second) {
            second = steps;
        }
    }
    // For a link in "/a/b", a file in "/a/c" is 2 steps away and one in "/x/y/z" is 5, so the
    // first is taken. If the second lay in "/x/a/b", it would still be 5 steps away but share 2
    // folder names against 0, and the choice is left to ByMovedFolder. The answer is kNone rather
    // than kTie so that the later rules still run.
    if (best > 2 || second < best + 2 || mostShared > bestShared) return Outcome::kNone;
    *found = files_[bestId];
    return Outcome::kFound;
}

SuggestionIndex::Outcome SuggestionIndex::ByMovedFolder(const Query& query,
                                                        std::string* found) const {
    const std::string_view missing = query.missing;
    const Ids named = byName_.Find(NameOf(missing));
    if (named.empty()) return Outcome::kNone;
    const std::vector<std::string_view> from = Components(FolderOf(missing));
    int best = 0;
    int count = 0;
    std::uint32_t bestId = 0;
    for (std::uint32_t id : LostLinks(named, true)) {
        int shared = SharedTail(from, Components(FolderOf(files_[id])));
        // best starts at 0, so a file must share at least the folder directly above the name to be
        // considered. A longer shared tail restarts the count, and files that equal it add to it.
        if (shared > best) {
            best = shared;
            count = 1;
            bestId = id;
        } else if (shared == best && shared > 0) {
            ++count;
        }
    }
    if (best == 0) return Outcome::kNone;
    if (count != 1) return Outcome::kTie;
    *found = files_[bestId];
    return Outcome::kFound;
}

SuggestionIndex::Outcome SuggestionIndex::ByTypo(const Query& query, std::string* found) const {
    const std::string_view missing = query.missing;
    const Ids inFolder = byFolder_.Find(FolderOf(missing));
    if (inFolder.empty()) return Outcome::kNone;
    std::string_view name = NameOf(missing);
    // The allowance comes from the stem, but the distance below is taken over the whole name, so a
    // slip in the extension uses it up too. Beyond kMostSlipDocuments documents the rule is off.
    const int limit = query.documents <= kMostSlipDocuments ? SlipsAllowed(StemOf(name).size()) : 0;
    if (limit == 0) return Outcome::kNone;
    int best = limit + 1;
    int count = 0;
    std::uint32_t bestId = 0;
    for (std::uint32_t id : inFolder) {
        std::string_view other = NameOf(files_[id]);
        // This must come before the distance: "part1.html" and "part2.html" are a single slip
        // apart and would otherwise match.
        if (NumbersDiffer(name, other)) continue;
        int d = SlipDistance(name, other, limit);
        if (d < best) {
            best = d;
            count = 1;
            bestId = id;
        } else if (d == best) {
            ++count;
        }
    }
    // Names that are too far off return limit + 1, which equals the starting value of best and
    // raises count. The limit therefore has to be tested before count means anything.
    if (best > limit) return Outcome::kNone;
    if (count != 1) return Outcome::kTie;
    *found = files_[bestId];
    return Outcome::kFound;
}

SuggestionIndex::Outcome SuggestionIndex::ByNewWord(const Query& query, std::string* found) const {
    const std::string_view missing = query.missing;
    const Ids inFolder = byFolder_.Find(FolderOf(missing));
    if (inFolder.empty()) return Outcome::kNone;
    std::string_view name = NameOf(missing);
    std::string_view stem = StemOf(name);
    std::string_view extension = ExtensionOf(name);
    // Very short stems would turn up inside too many longer names.
    if (stem.size() < 3) return Outcome::kNone;
    int count = 0;
    std::uint32_t foundId = 0;
    for (std::uint32_t id : LostLinks(inFolder, false)) {
        std::string_view other = NameOf(files_[id]);
        if (ExtensionOf(other) != extension) continue;
        std::string_view otherStem = StemOf(other);
        // At least two more characters are needed, a separator and one for the word. This also
        // keeps the index after the stem and the one before it within otherStem.
        if (otherStem.size() <= stem.size() + 1) continue;
        // The old stem, then "-" or "_" and a word; or a word, "-" or "_", then the old stem.
        const bool before = otherStem.substr(0, stem.size()) == stem &&
                            (otherStem[stem.size()] == '-' || otherStem[stem.size()] == '_');
        // Where the old stem would begin if it came last: for "guide" in "user_guide" that is 10 -
        // 5 = 5, with the "_" at 4. "guide-new" is caught by the test before this one.
        const std::size_t at = otherStem.size() - stem.size();
        const bool after =
            otherStem.substr(at) == stem && (otherStem[at - 1] == '-' || otherStem[at - 1] == '_');
        if (!before && !after) continue;
        ++count;
        foundId = id;
    }
    if (count == 0) return Outcome::kNone;
    if (count != 1) return Outcome::kTie;
    *found = files_[foundId];
    return Outcome::kFound;
}
