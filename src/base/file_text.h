// Whole files read and written. A file is written beside its place under a name of its own and
// flushed to the disk before it takes the place, so that a reader finds the old file or the new
// one, whole, also when the disk is full or the program ends half way.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

// Reads a whole file into *text. Empty when it worked, else the system's reason.
std::string ReadFileText(const std::string& path, std::string* text);

// A file written beside another that is removed again unless kept.
class TempFile {
  public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    void Keep() { path_.clear(); }

  private:
    std::string path_;
};

// Writes text with the mode into a new file beside path (mkostemp, so that no other file is
// written through) and flushes it to the disk. Fills *temp; empty when it worked, else the
// system's reason.
std::string WriteBeside(const std::string& path, const std::string& text, mode_t mode,
                        std::unique_ptr<TempFile>* temp);

// Writes text beside path, then renames it over path. Empty when it worked, else the system's
// reason; a failed write leaves path as it was.
std::string ReplaceFile(const std::string& path, const std::string& text, mode_t mode = 0644);
