#pragma once
// The three conversions of a chapter text: simplified to traditional, traditional to
// simplified (character for character, like the platform's Chinese mapping), and numeric
// character references to characters. Texts are GBK.
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

enum class ConvertKind : int {
    ToTraditional = 0,  // "转换为繁体"
    ToSimplified = 1,   // "转换为简体"
    CharRefs = 2,       // "Unicode码转换为汉字"
};

// Simplified to traditional. A character without a counterpart, or whose counterpart GBK
// lacks, stays as it was. nullopt when the mapping tables cannot be loaded.
std::optional<std::string> GBChs2Cht(std::string_view textGbk);

// Traditional to simplified, same rules.
std::optional<std::string> GBCht2Chs(std::string_view textGbk);

// "&ldquo;"/"&rdquo;" and decimal references "&#NNNNN;" to GBK characters ("?" where GBK lacks
// the character); non-decimal references stay. A reference to NUL is dropped.
std::string charRefsToText(std::string_view textGbk);

// One conversion of a whole text; nullopt when it cannot run (the caller writes nothing).
std::optional<std::string> convertText(ConvertKind kind, std::string_view textGbk);

// Converts the chapter file book/<bookid>/<zhangjieid>.txt in place (CR LF line ends, a final
// one added; a missing file becomes an empty file). False when the conversion cannot run or
// the file cannot be written; the file then keeps its old content.
bool bianma(ConvertKind kind, int bookid, int zhangjieid);

}  // namespace lumo
