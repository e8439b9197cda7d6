// What a broken local link most likely meant: a file of the tree, chosen by a few rules that
// each describe one common way a link breaks (a file renamed or moved, a folder moved, a typing
// slip). A rule gives an answer only when exactly one file fits it best; two that tie give none,
// as a wrong answer is worse than none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which rule found a suggestion. The order is the order in which they are tried.
enum class SuggestRule {
    kCase,         // the same path in another letter case
    kHtmlTwin,     // the .htm file for a .html link, or the other way round
    kSameName,     // the same file name elsewhere: the only one, or clearly the nearest
    kMovedFolder,  // the path's tail under another parent (a folder that moved)
    kTypo,         // a name one or two typing slips away, in the same folder
    kNewWord,      // the name with a word added ("install.html" -> "install-guide.html")
};

struct Suggestion {
    SuggestRule rule;
    std::string path;  // the file, as it was added to the index
};

// The files of one tree, by the keys the rules look them up with. Paths are absolute, "/"
// separated, as the walk names its records. Built once after a walk; Suggest may then be called
// from one thread at a time, or, after Prepare, from many at once.
//
// The case and twin rules decide alone. The others each give their answer, and answer only
// when those that give one agree on the file. The rules that look elsewhere than the link's own
// folder take only files that lost their links: a file that moved or was renamed lost every
// link to it, while a file of the same name that links still reach is a page of its own (the
// one left when a namesake was deleted). The same name and the added word take only files no
// working link reaches; the moved folder also those of a folder that only its own documents
// reach (it moved whole: its files still link each other).
class SuggestionIndex {
  public:
    enum class Placement : std::uint8_t {
        kUnreached,  // no working link of another document reaches it
        kMovedWith,  // reached only from the documents of a folder it lies in
        kReached,    // a page in its place
    };
    void AddFile(std::string_view path, Placement placement = Placement::kUnreached);
    // Adds the files of paths (placements: each one's, in the same order) as AddFile one after
    // the other does, their copies and keys made on up to StepThreads() threads.
    void AddFiles(const std::vector<std::string_view>& paths,
                  const std::vector<Placement>& placements);
    [[nodiscard]] std::size_t Files() const { return files_.size(); }
    // Makes the index ready for its lookups (sorts its keys, on up to three threads), which
    // Suggest otherwise does at its first call: afterwards Suggest changes nothing, and may be
    // called from many threads at once (until the next AddFile).
    void Prepare();

    // The file that the missing path most likely meant, or none. documents: how many
    // documents link to it. A typing slip is made in one place: a name that more documents
    // than kMostSlipDocuments agree on is a file that went away, not a slip.
    [[nodiscard]] std::optional<Suggestion> Suggest(std::string_view missing,
                                                    std::size_t documents = 1) const;
    static constexpr std::size_t kMostSlipDocuments = 2;

  private:
    using Ids = std::vector<std::uint32_t>;
    // Each rule: the answer, none (nothing fits: the next rule is tried), or a tie (stop).
    enum class Outcome { kNone, kFound, kTie };
    struct Query {
        std::string_view missing;
        std::size_t documents;
    };
    // The files of ids that lost their links: unreached ones, and with movedWith those of a
    // folder that moved whole.
    Ids LostLinks(const Ids& ids, bool movedWith) const;
    Outcome ByCase(const Query& query, std::string* found) const;
    Outcome ByHtmlTwin(const Query& query, std::string* found) const;
    Outcome BySameName(const Query& query, std::string* found) const;
    Outcome ByMovedFolder(const Query& query, std::string* found) const;
    Outcome ByTypo(const Query& query, std::string* found) const;
    Outcome ByNewWord(const Query& query, std::string* found) const;

    // Keys to the files that have them, in the order the files were added: (key, id) pairs,
    // sorted before the first lookup, and a hash table of where each key's run begins. A site's
    // hundreds of thousands of files cost about 32 bytes a key, the keys being views of the
    // index's own copies of the paths; a lookup reads a slot and the run.
    class Keys {
      public:
        void Add(std::string_view key, std::uint32_t id) { entries_.emplace_back(key, id); }
        // Room for count more keys, then each set at its place (Size() before, plus its
        // number): what count Adds in that order give.
        std::size_t Size() const { return entries_.size(); }
        void Grow(std::size_t count) { entries_.resize(entries_.size() + count); }
        void Set(std::size_t at, std::string_view key, std::uint32_t id) {
            entries_[at] = {key, id};
        }
        void Sort();
        // The files with key, in the order they were added; empty when none has it.
        Ids Find(std::string_view key) const;

      private:
        std::vector<std::pair<std::string_view, std::uint32_t>> entries_;
        std::vector<std::uint32_t> runs_;  // by the key's hash: 1 + where its run begins; 0 none
    };
    // A lasting copy of text, among the index's own.
    std::string_view Keep(std::string_view text);
    void SortKeys() const;

    std::vector<std::string_view> files_;
    std::vector<Placement> placement_;
    mutable Keys byFoldedPath_;  // ASCII letters folded to lower case
    mutable Keys byName_;        // the last component
    mutable Keys byFolder_;      // the path up to its last "/"
    mutable bool sorted_ = true;
    std::vector<std::unique_ptr<char[]>> copies_;  // the paths, in pieces of 64 KiB or more
    char* copyAt_ = nullptr;                       // the rest of the last piece
    std::size_t copyLeft_ = 0;
};

// The folder of a path (up to its last "/", empty when it has none) and its last component.
std::string_view FolderOf(std::string_view path);
std::string_view NameOf(std::string_view path);

// Edit distance with adjacent transpositions (a typing slip each: a letter added, dropped,
// replaced or two letters swapped), counted up to limit + 1.
int SlipDistance(std::string_view a, std::string_view b, int limit);
