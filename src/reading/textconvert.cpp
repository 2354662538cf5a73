#include "reading/textconvert.h"

#include <exception>
#include <mutex>
#include <opencc/Config.hpp>
#include <opencc/Converter.hpp>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "library/novelfiles.h"
#include "reading/chapterpage.h"
#include "text/charrefs.h"
#include "text/gbktext.h"

#ifndef LUMO_OPENCC_DIR
#define LUMO_OPENCC_DIR "/usr/share/opencc"
#endif

namespace lumo {

namespace {

// Character dictionaries only (no phrase tables), so the mapping is one character for one.
std::string openccConfig(const char* name, const char* dict) {
    const std::string d = std::string(R"({"type":"ocd2","file":")") + dict + R"("})";
    return std::string(R"({"name":")") + name + R"(","segmentation":{"type":"mmseg","dict":)" + d +
           R"(},"conversion_chain":[{"dict":)" + d + "}]}";
}

// Made once per direction; a failure to load stays a failure for the process.
const opencc::Converter* converter(bool toTraditional) {
    static std::once_flag once[2];
    static opencc::ConverterPtr made[2];
    const int i = toTraditional ? 0 : 1;
    std::call_once(once[i], [&] {
        try {
            opencc::Config config;
            made[i] =
                toTraditional
                    ? config.NewFromString(openccConfig("S2T characters", "STCharacters.ocd2"),
                                           LUMO_OPENCC_DIR "/")
                    : config.NewFromString(openccConfig("T2S characters", "TSCharacters.ocd2"),
                                           LUMO_OPENCC_DIR "/");
        } catch (...) {
            made[i].reset();
        }
    });
    return made[i].get();
}

std::vector<std::string_view> utf8Chars(std::string_view s) {
    std::vector<std::string_view> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::optional<std::string> mapChinese(std::string_view textGbk, bool toTraditional) {
    const opencc::Converter* conv = converter(toTraditional);
    if (!conv) return std::nullopt;
    bool ascii = true;
    for (unsigned char c : textGbk) ascii = ascii && c < 0x80;
    if (ascii) return std::string(textGbk);

    const std::string inUtf8 = gbkToUtf8(textGbk);
    std::string outUtf8;
    try {
        outUtf8 = conv->Convert(inUtf8);
    } catch (...) {
        return std::nullopt;
    }
    std::string outGbk = utf8ToGbk(outUtf8);

    // A counterpart GBK lacks would come out as "?"; keep the original character there.
    // Character dictionaries map one for one, so the two texts line up character by character.
    const auto in = utf8Chars(inUtf8);
    const auto out = utf8Chars(outUtf8);
    if (in.size() != out.size()) return outGbk;
    std::string fixed;
    bool changed = false;
    std::size_t g = 0;
    for (std::size_t k = 0; k < out.size() && g < outGbk.size(); ++k) {
        const std::size_t len = gbkCharLength(outGbk, g);
        const bool lost = len == 1 && outGbk[g] == '?' && out[k] != "?";
        fixed.append(lost ? in[k] : out[k]);
        changed = changed || lost;
        g += len;
    }
    return changed ? utf8ToGbk(fixed) : outGbk;
}

}  // namespace

std::optional<std::string> GBChs2Cht(std::string_view textGbk) { return mapChinese(textGbk, true); }

std::optional<std::string> GBCht2Chs(std::string_view textGbk) {
    return mapChinese(textGbk, false);
}

std::string charRefsToText(std::string_view textGbk) {
    std::string text = sun(textGbk);
    // "&#0;" would put a NUL into the chapter file, and every later read stops there.
    std::erase(text, '\0');
    return text;
}

std::optional<std::string> convertText(ConvertKind kind, std::string_view textGbk) {
    switch (kind) {
        case ConvertKind::ToTraditional:
            return GBChs2Cht(textGbk);
        case ConvertKind::ToSimplified:
            return GBCht2Chs(textGbk);
        case ConvertKind::CharRefs:
            try {
                return charRefsToText(textGbk);
            } catch (const std::exception&) {  // out of memory: the chapter stays as it is
                return std::nullopt;
            }
    }
    return std::nullopt;
}

bool bianma(ConvertKind kind, int bookid, int zhangjieid) {
    const std::string path = chapterTextPath(bookid, zhangjieid);
    const auto converted = convertText(kind, readtxt(path));
    if (!converted) return false;
    return writeFileAtomic(path, normaliseLineEnds(*converted));
}

}  // namespace lumo
