// Text bytes to codepoints: UTF-8 where the bytes are valid UTF-8, else the
// ANSI code page (Windows-1252), so that the program's own 0xAE and 0xA9 show
// as the registered and copyright signs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS::gdi {

std::vector<uint32_t> DecodeText(const char* text, size_t count);
// The text as UTF-8, decoded by the rule above: what hosts that speak UTF-8
// (window managers, terminals) are given.
std::string TextAsUtf8(const std::string& text);

}  // namespace PLAT_WINDOWS_NS::gdi
