// The profile reader: INI-style lookups of one value at a time. The file is opened anew for
// every lookup and never written.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Result codes of GetIniString.
inline constexpr long INI_FOUND = 0;
inline constexpr long INI_NO_FILE = 1;
inline constexpr long INI_NO_SECTION = 2;
inline constexpr long INI_NO_KEY = 3;

// Looks up KeyName in section AppName (given with or without its brackets). String always
// receives a usable text: the value (cut to StringSize - 1 characters) or Default.
long GetIniString(const char* AppName, const char* KeyName, const char* Default, char* String,
                  long StringSize, const char* FileName);

// 1 when the text begins with "Y", "y", "1" or "ON" in any case; otherwise 0.
unsigned CheckYes(const char* Check);

// The "key=value" lines of the first section named AppName (found as GetIniString finds it),
// in file order. The key is the text before the first "=" without the leading spaces and the
// trailing blanks; the value is the text after it, as GetIniString gives it. Empty when there
// is no such file or section. For keys that must match whole (Header1 beside Header10).
std::vector<std::pair<std::string, std::string>> ReadIniSection(const char* AppName,
                                                                const char* FileName);

// The names of the file's sections in file order: the text of each header line between its
// "[" and the first "]" (a header without "]" is left out).
std::vector<std::string> ListIniSections(const char* FileName);
