#pragma once
// The regular expression object every rule, template and marker parser uses.
// JavaScript pattern syntax, always global and caseless; "." excludes only LF and
// "^"/"$" anchor the whole input. Input and output are 8-bit GBK texts: matching runs on
// characters (the input is converted to Unicode first) and every value handed back is
// GBK again (a character GBK lacks becomes "?").
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// A pattern that does not compile; callers catch it and do what their rule says.
class RegexError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RegexMatch {
    std::string value;                    // the matched text, GBK
    std::vector<std::string> submatches;  // one per capturing group; "" when it took no part
    size_t position = 0;                  // byte offset of the match in the input as given
};

class RegExp {
  public:
    // Compiles (or takes from the cache) the GBK pattern. Throws RegexError.
    explicit RegExp(std::string_view patternGbk);
    ~RegExp();
    RegExp(RegExp&&) noexcept;
    RegExp& operator=(RegExp&&) noexcept;

    // Every match, left to right, non-overlapping.
    std::vector<RegexMatch> Execute(std::string_view inputGbk) const;

    // The first maxMatches matches; throws RegexError when the input holds more (so that a
    // pattern matching everywhere on a big page cannot fill the memory).
    std::vector<RegexMatch> Execute(std::string_view inputGbk, size_t maxMatches) const;

    // Every match replaced by the literal text (no "$" substitution). Throws RegexError when
    // the result would pass maxBytes or the input holds more than maxMatches matches.
    // `matchCount`, when given, counts the matches as they are found (also when it throws).
    std::string Replace(std::string_view inputGbk, std::string_view literalGbk,
                        size_t maxBytes = std::string::npos,
                        size_t maxMatches = std::string::npos,
                        size_t* matchCount = nullptr) const;

    int groupCount() const;

    // Same as Execute/Replace on UTF-8 input and output, for callers that already hold
    // Unicode (no GBK round trip).
    std::vector<RegexMatch> ExecuteUtf8(std::string_view inputUtf8) const;

    // The byte offsets of every match of a UTF-8 input into `out` (cleared first, its
    // capacity reused), for callers that cut the input themselves: per match
    // 2 * (groupCount() + 1) values, start and end of the match, then of each group (npos for
    // a group that took no part). Invalid UTF-8 bytes match as "?". `checked`: the caller
    // vouches that the input is valid UTF-8 (gbkToUtf8Fast output), so it is not checked again.
    void ExecuteOffsetsUtf8(std::string_view inputUtf8, std::vector<size_t>& out,
                            bool checked = false) const;

    // For each end in `ends` (ascending byte offsets at character boundaries of a valid UTF-8
    // input), the offsets of the last match that a scan of the input cut at that end finds,
    // as ExecuteOffsetsUtf8 gives them (2 * (groupCount() + 1) values per end, all npos when
    // that scan finds nothing), into `out`. The scans share their work: a match that no text
    // after the cut can change is found once for all later ends.
    void LastMatchBeforeEach(std::string_view inputUtf8, const std::vector<size_t>& ends,
                             std::vector<size_t>& out) const;

  private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// JavaScript's encodeURI of a GBK text: UTF-8 bytes of every character outside
// A-Z a-z 0-9 - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , # as "%XX" (upper-case hex).
std::string encodeURI(std::string_view textGbk);

// JavaScript's String.fromCharCode of one UTF-16 code, as GBK ("?" when GBK lacks it).
std::string fromCharCode(unsigned code);

}  // namespace lumo
