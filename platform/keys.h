// The platform's virtual-key codes: what a display reports in its key events
// and what the window system's key messages carry.
#pragma once

#include "platform/types.h"

namespace plat {

inline constexpr WORD VK_TAB = 0x09;
inline constexpr WORD VK_RETURN = 0x0D;
inline constexpr WORD VK_SHIFT = 0x10;
inline constexpr WORD VK_MENU = 0x12;  // Alt
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_SPACE = 0x20;
inline constexpr WORD VK_F4 = 0x73;

}  // namespace plat
