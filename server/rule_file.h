#pragma once
// Builds the site rule file (length-prefixed GBK blocks: 0 search sites, 1 site rules)
// from its readable source text.
#include <string>
#include <string_view>

namespace lumo {

// Source (UTF-8): "[search]" starts a search site record and "[site]" a site rule; then
// "key = value" lines (wn, wk, s0..s10); a line starting with "|" continues the previous
// field on a new line ("{{br}}"). "#" lines are comments. "{gbksite}" and "{utf8site}"
// become the given host:port texts. False with a reason when the source is malformed.
bool buildRuleFile(std::string_view sourceUtf8, const std::string& gbkSite,
                   const std::string& utf8Site, std::string& out, std::string& error);

}  // namespace lumo
