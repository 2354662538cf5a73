#pragma once
// Search site records (the <sw> lines of block 0 of the site rule file) and the user's list
// of search sites, db/searchset.dat: "key,flag" lines in the user's order, GBK, CR LF.
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::search {

// Bounds on what a rule file or a list file may make us hold.
inline constexpr size_t kMaxSites = 2000;       // records taken from block 0
inline constexpr size_t kMaxListLines = 10000;  // lines read from db/searchset.dat

// One site to search: its name (wn) and fields s0..s10, "{{br}}" already turned into CR LF.
struct SearchSite {
    std::string name;
    std::array<std::string, 11> s;
};

// One line of db/searchset.dat: the key is what stands before the first comma, the flag
// the rest ("" for both when the line has no comma).
struct SearchSetLine {
    std::string key;
    std::string flag;
};
SearchSetLine splitSearchSetLine(std::string_view line);

// The lines of a text as readtxt gives it (CR LF, CR or LF end a line), at most kMaxListLines.
std::vector<std::string> textLineList(std::string_view text);

// The enabled sites in search order (loadss): the records whose key stands on a line with
// the flag "1", in the order of the lines, each once; when none is enabled (or the list is
// missing), every record of the block in its order. A record needs all eleven fields.
// A key that is no valid pattern ends the walk over the lines there.
std::vector<SearchSite> enabledSites(std::string_view searchsetText, std::string_view block0);

// Set when the site list must be rebuilt before the next search: at start, after the
// configuration was saved and after the site rule file was refreshed.
std::atomic<bool>& reloadMark();

// encodeURI of the search text (UTF-8 bytes of every character but the unreserved ones as %XX).
std::string encodestr(std::string_view textGbk);

// The text cut to at most `max` bytes without splitting a two-byte GBK character.
std::string capGbk(std::string_view text, size_t max);

}  // namespace lumo::search
