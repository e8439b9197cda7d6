// The profile reader: INI-style lookups of one value at a time. The file is opened anew for
// every lookup and never written.
#pragma once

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
