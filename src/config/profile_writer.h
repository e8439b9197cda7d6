// Writing values into the profile: only the lines of the keys given change, every other line
// (other keys, their order, their letter case, blank lines, line ends) stays as it was.
#pragma once

#include <string>
#include <vector>

// A key of a section and the value it is to have.
struct ProfileValue {
    std::string key;
    std::string value;
};

// The profile text with each key of section set to its value, so that GetIniString reads that
// value back: the line the reader takes for the key keeps everything up to its first "=" and
// gets the new value; a key the section lacks is added after the section's last line; a
// section the text lacks is added at its end. New lines end as the text's first line does.
std::string ProfileTextWith(const std::string& text, const std::string& section,
                            const std::vector<ProfileValue>& values);

// Why value cannot be written as a profile value (it holds a line end or a NUL, which would
// end the line and start another), or empty when it can.
std::string UnwritableValue(const std::string& key, const std::string& value);

// Sets the values in the profile file (created when missing, with its folder). The new text is
// written beside the file, flushed to the disk and then renamed over it, so that the profile is
// either the old one or the new one, whole, also when the disk is full or the program ends.
// Empty when it worked, else why not (the file is then as it was).
std::string StoreProfileValues(const std::string& profile, const std::string& section,
                               const std::vector<ProfileValue>& values);

// Writes text as a new file path that must not exist yet (beside it, then linked in place), so
// that an existing file is never overwritten. Empty when it worked, else why not.
std::string CreateFileWhole(const std::string& path, const std::string& text, unsigned mode);
