#pragma once
// Plain search and replace on whole GBK characters: a hit never starts on the second byte of
// a two-byte character. Case counts; replaced text is not searched again; an empty `from` or
// `what` finds nothing.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

size_t findGbk(std::string_view text, std::string_view what);
std::string replaceAllGbk(std::string_view text, std::string_view from, std::string_view to);

// The next hit of a non-empty `what` at or after `pos`, for callers that scan a text hit by
// hit. `boundary` is a character start at or before `pos` (0 to begin with); the caller
// carries it from call to call, set to the end of the last hit, so the whole scan stays linear.
size_t findGbkFrom(std::string_view text, std::string_view what, size_t pos, size_t& boundary);

}  // namespace lumo
