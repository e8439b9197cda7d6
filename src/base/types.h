// Basic integer and pointer types shared by the whole engine.
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;  // 32-bit unsigned, as the records declare it
using APIRET = long;          // 0 for success, an error number or a small program code otherwise
using PVOID = void*;
using PSZ = char*;
