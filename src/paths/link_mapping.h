// Link-to-file mapping: classifies a link (or a directory entry's name) and turns it into a
// file name on disk; the list test and the file tests around it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "scan/job.h"
#include "store/types.h"

// Results of Cvt2Physical.
inline constexpr APIRET CVT_LOCAL = 0;
inline constexpr APIRET CVT_SERVERROOT = 1;
inline constexpr APIRET CVT_OFFSITE = -1;
inline constexpr APIRET CVT_HTTPOFFSITE = -2;

// Results of FindFileDir and CheckHTMLFile.
inline constexpr APIRET FFD_NONE = 0;
inline constexpr APIRET FFD_DIRECTORY = 1;
inline constexpr APIRET FFD_FILE = 2;

// Owner of a file name handed back by Cvt2Physical or Cvt2PhysicalEntry.
struct FreeMappedName {
    void operator()(char* p) const { std::free(p); }
};
using MappedName = std::unique_ptr<char, FreeMappedName>;

// Maps a link as written in a document. *Return receives a new string (std::free) or null for
// CVT_OFFSITE and CVT_HTTPOFFSITE.
APIRET Cvt2Physical(PHTMLINFOBLOCK HIB, const char* String, char** Return);
// Maps the name of a directory entry (a name on disk already: no decoding, no other schemes
// than the classic list).
APIRET Cvt2PhysicalEntry(PHTMLINFOBLOCK HIB, const char* String, char** Return);
void RemovePQ(char* Str);
void SwapSlash(char* Buf);
APIRET FindFileDir(const char* FileDir);
APIRET CheckHTML(const char* Buf);
APIRET CheckHTMLFile(const char* Buf);
APIRET CheckInString(const char* Find, const char* Str);

// While an object of this class lives, FindFileDir on the same thread remembers every answer
// and gives it again for the same name, so that a link repeated all over a site costs one
// lookup. The walk holds one for its whole run: the disk is taken not to change during a job,
// and nothing is remembered past it.
class FileLookupScope {
  public:
    FileLookupScope();
    ~FileLookupScope();
    FileLookupScope(const FileLookupScope&) = delete;
    FileLookupScope& operator=(const FileLookupScope&) = delete;

  private:
    friend APIRET FindFileDir(const char* FileDir);
    std::unordered_map<std::string, APIRET> entries_;
    FileLookupScope* outer_;
};
