// Texts inside the system are Windows-1252; the drawing layer and X11 speak UTF-8 and Unicode.
#pragma once
#include <string>
#include <string_view>

namespace px::platform {

std::string cp1252ToUtf8(std::string_view text);
// Characters that Windows-1252 cannot hold become '?'.
std::string utf8ToCp1252(std::string_view text);
// The Windows-1252 byte of a Unicode code point, or -1 when it has none.
int unicodeToCp1252(unsigned codePoint);

}  // namespace px::platform
