#pragma once
// The text helpers (trim, ASCII case, split, hexadecimal digits, control escapes) are
// one header below every library, platform/text.h; the libraries above the platform
// include it by this name.
#include "platform/text.h"
