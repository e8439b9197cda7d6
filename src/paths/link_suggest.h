// What a broken local link most likely meant: a file of the tree, chosen by a few rules that
// each describe one common way a link breaks (a file renamed or moved, a folder moved, a typing
// slip). A rule gives an answer only when exactly one file fits it best; two that tie give none,
// as a wrong answer is worse than none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// from one thread at a time.
class SuggestionIndex {
  public:
    void AddFile(std::string_view path);
    [[nodiscard]] std::size_t Files() const { return files_.size(); }

    // The file that the missing path most likely meant, or none.
    [[nodiscard]] std::optional<Suggestion> Suggest(std::string_view missing) const;

  private:
    using Ids = std::vector<std::uint32_t>;
    // Each rule: the answer, none (nothing fits: the next rule is tried), or a tie (stop).
    enum class Outcome { kNone, kFound, kTie };
    Outcome ByCase(std::string_view missing, std::string* found) const;
    Outcome ByHtmlTwin(std::string_view missing, std::string* found) const;
    Outcome BySameName(std::string_view missing, std::string* found) const;
    Outcome ByMovedFolder(std::string_view missing, std::string* found) const;
    Outcome ByTypo(std::string_view missing, std::string* found) const;
    Outcome ByNewWord(std::string_view missing, std::string* found) const;

    std::vector<std::string> files_;
    std::unordered_map<std::string, Ids> byFoldedPath_;  // ASCII letters folded to lower case
    std::unordered_map<std::string, Ids> byName_;        // the last component
    std::unordered_map<std::string, Ids> byFolder_;      // the path up to its last "/"
};

// Edit distance with adjacent transpositions (a typing slip each: a letter added, dropped,
// replaced or two letters swapped), counted up to limit + 1.
int SlipDistance(std::string_view a, std::string_view b, int limit);
