#pragma once

// Whether the system's local 8-bit code page is UTF-8 (as on Linux and macOS), in which case
// text in the local code page is plain UTF-8.
namespace LocalCodePage {
bool isUtf8();
// Whether it is GBK or GB18030, as on Chinese Windows.
bool isGbk();
} // namespace LocalCodePage
