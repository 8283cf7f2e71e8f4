// Text that Windows gives as UTF-16 (the command line, system messages), as the UTF-8 the rest of
// the programs use. Paths go through Path.h instead.
#pragma once

#ifdef _WIN32

#include <string>

namespace sfx {

std::string utf8(const wchar_t* text);

} // namespace sfx

#endif
