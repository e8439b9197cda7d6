// Reading the status code and the moved location out of a HEAD answer.
#pragma once

#include <optional>
#include <string>

// Status code of the answer's first line, or 0 when it carries none.
int GetHTTPStatus(const char* Buffer, int* BufferLen);
// The moved location (the text after "ocation:" and one more character, to the line's end, at
// most 2047 characters), or nothing when the answer names none.
std::optional<std::string> MovedLocation(const char* Buffer);
