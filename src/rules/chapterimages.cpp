#include "rules/chapterimages.h"

#include <new>

#include "base/files.h"
#include "base/paths.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "text/regexp.h"

namespace lumo {

std::string getpt(std::string_view picture) {
    if (picture.size() < 2) return ".jpg";
    struct Kind {
        unsigned char first, second;
        const char* ext;
    };
    static constexpr Kind kinds[] = {
        {0x42, 0x4D, ".bmp"}, {0xFF, 0xD8, ".jpg"}, {0x47, 0x49, ".gif"},
        {0x0A, 0x05, ".pcx"}, {0x89, 0x50, ".png"}, {0x38, 0x42, ".psd"},
        {0x59, 0xA6, ".ras"}, {0x01, 0xDA, ".sgi"}, {0x49, 0x49, ".tif"},
    };
    const auto a = static_cast<unsigned char>(picture[0]);
    const auto b = static_cast<unsigned char>(picture[1]);
    for (const auto& k : kinds)
        if (k.first == a && k.second == b) return k.ext;
    return ".jpg";
}

namespace {

// More picture matches than this in one chapter is a pattern that matches everywhere.
constexpr size_t kMaxPictures = 100000;

std::string storePictures(std::string_view text, int bookid, int zhangjieid,
                          std::string_view imagePattern, std::string_view imageTemplate,
                          const PictureGate& gate);

}  // namespace

std::string stoimg(std::string_view text, int bookid, int zhangjieid, std::string_view imagePattern,
                   std::string_view imageTemplate, const PictureGate& gate) {
    if (imagePattern.empty() || imageTemplate.empty()) return std::string(text);
    // Each picture's tag replaces every occurrence of its match text, also inside the tags
    // made before it: bounded like a rule step, and failing as a bad pattern does.
    RuleBudgetScope budget(text.size());
    try {
        return storePictures(text, bookid, zhangjieid, imagePattern, imageTemplate, gate);
    } catch (const RegexError&) {
    } catch (const RuleLimitError&) {
    } catch (const std::bad_alloc&) {
    }
    return std::string(text);
}

namespace {

std::string storePictures(std::string_view text, int bookid, int zhangjieid,
                          std::string_view imagePattern, std::string_view imageTemplate,
                          const PictureGate& gate) {
    std::string cur(text);
    const std::vector<RegexMatch> matches = RegExp(imagePattern).Execute(text, kMaxPictures);
    if (matches.empty()) return cur;
    // File names are made here from numbers only; nothing from the page reaches the path.
    const std::string ids = std::to_string(bookid) + "/" + std::to_string(zhangjieid);
    const std::string folder = programPath("book/" + ids + "/");
    auto client = creathttp(0);
    if (!client) return cur;
    std::string picture;
    auto through = [&](const std::function<bool()>& write) { return gate ? gate(write) : write(); };
    for (size_t n = 0; n < matches.size(); ++n) {
        if (!through([] { return true; })) break;  // stopped: fetch no more
        const std::string url = regsp(imageTemplate, matches[n].submatches);
        picture.clear();
        if (url.empty() || !client->fetch(url, {}, picture)) break;
        // Each downloaded picture pays for the replacing of its tag in the text.
        growRuleBudget(cur.size() + picture.size());
        const std::string name = std::to_string(n) + getpt(picture);
        // A download that outlived a stop or the novel's deletion is dropped here.
        if (!through([&] { return makeDirs(folder) && writeFileAtomic(folder + name, picture); }))
            break;
        const std::string tag = "<img src=\"" + std::to_string(bookid) + "\\" +
                                std::to_string(zhangjieid) + "\\" + name + "\">";
        cur = replaceAllBounded(cur, matches[n].value, tag);
    }
    return cur;
}

}  // namespace

}  // namespace lumo
