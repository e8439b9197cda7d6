// Test helpers: a temporary directory tree made from (path, content) rows, and profile files.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TempTree {
  public:
    // Creates an empty temporary directory; removed with everything in it on destruction.
    TempTree();
    // Creates the directory and one file per row; a path ending in "/" makes a directory.
    TempTree(std::initializer_list<std::pair<std::string, std::string>> files);
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Full path of the tree (no trailing "/"), or of a name inside it.
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes a file (creating its directories); a path ending in "/" makes a directory.
    void Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

  private:
    std::string root_;
};

// Writes under dir a document tree whose walk does not end in any useful time: a document of
// 40,000 links and 10,000 symbolic links to it, each read and parsed as a document of its own.
// For tests that cancel a running walk. Returns the path of the walk's root (dir/l0).
std::string WriteEndlessTree(const TempTree& tree, const std::string& dir);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// How often part stands in text (overlapping occurrences counted).
int Count(const std::string& text, const std::string& part);
// The number before what in the last Summary line of out; -1 when there is none.
long SummaryCount(const std::string& out, const std::string& what);

// Result of running a program.
struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the built vexlink with the arguments (no shell), optionally with a time limit in
// seconds after which it is killed.
RunResult RunVexlink(std::initializer_list<std::string> args, int timeoutSeconds = 120);
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     int timeoutSeconds = 120);
