// The texts of remote checks besides the URLs themselves (those are url/url.h's): one-line notes.
#pragma once

#include <string>
#include <string_view>

// text with each control character (below 0x20, and 0x7F) turned into a blank.
std::string OneLine(std::string_view text);
