#pragma once
// Table-driven GBK <-> UTF-8 conversion for the hot paths of the rules engine (whole list
// pages, tens of thousands of match values). Gives exactly what gbkToUtf8 / utf8ToGbk give,
// at several times their speed; the tables are built once from iconv.
#include <string>
#include <string_view>

namespace lumo {

// As gbkToUtf8: a byte sequence that is not GBK becomes "?". The result is valid UTF-8.
std::string gbkToUtf8Fast(std::string_view gbk);
// The same into `out`, reusing its capacity.
void gbkToUtf8Fast(std::string_view gbk, std::string& out);

// As utf8ToGbk: a character GBK lacks, or invalid UTF-8, becomes "?".
std::string utf8ToGbkFast(std::string_view utf8);

// Appends the GBK form of one UTF-8 text to `out` (no allocation when `out` has room).
void appendUtf8AsGbk(std::string& out, std::string_view utf8);

// Maps offsets of gbkToUtf8Fast(gbk) back to offsets of `gbk`. Queries must not go
// backwards; a whole scan costs one pass over the text.
class GbkOffsets {
  public:
    explicit GbkOffsets(std::string_view gbk) : gbk_(gbk) {}
    // The GBK offset of the character that starts at this UTF-8 offset.
    size_t gbkOffset(size_t utf8Offset);

  private:
    std::string_view gbk_;
    size_t g_ = 0;
    size_t u_ = 0;
};

}  // namespace lumo
