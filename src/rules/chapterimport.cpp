#include "rules/chapterimport.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "library/library.h"
#include "rules/gbktable.h"
#include "rules/regexp.h"
#include "rules/ruleeval.h"

namespace lumo {
namespace {

const std::string kDefaultVolume = "\xD5\xFD\xCE\xC4";  // 正文

std::string orDefaultVolume(std::string name) {
    name = trimBlanks(name);
    return name.empty() ? kDefaultVolume : name;
}

// The key under which the library finds an address: ASCII letters folded, the bytes of
// double-byte characters as they are.
std::string urlKey(std::string_view url) {
    std::string k(url);
    for (size_t i = 0; i < k.size(); ++i) {
        const auto c = static_cast<unsigned char>(k[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < k.size())
            ++i;
        else if (c >= 'A' && c <= 'Z')
            k[i] = static_cast<char>(c + 32);
    }
    return k;
}

// The s2 matches of a list text with their addresses, names and volumes. The list is
// turned into Unicode once for both patterns. The volume headings are found once for the
// whole list (not once per entry, which is quadratic on a list of thousands): an entry takes
// the last heading that ends before the entry's text first appears among the entries.
class ListEntries {
  public:
    // Throws RegexError when the entry pattern does not compile.
    ListEntries(std::string_view listText, const std::vector<std::string>& f)
        : utf8_(gbkToUtf8Fast(listText)), s3_(f[3]), s4_(f[4]), s5_(f[5]), s6_(f[6]) {
        RegExp entry(f[2]);
        entries_ = entry.ExecuteUtf8(utf8_);
        for (auto& e : entries_)
            for (auto& g : e.submatches) g = utf8ToGbkFast(g);
    }

    size_t size() const { return entries_.size(); }
    std::string url(size_t i) const { return trimBlanks(regsp(s4_, entries_[i].submatches)); }
    std::string name(size_t i) const { return trimBlanks(regsp(s3_, entries_[i].submatches)); }

    std::string volume(size_t i) {
        if (s5_.empty()) return orDefaultVolume(s6_);
        if (s6_.empty()) return kDefaultVolume;
        buildHeadings();
        const size_t p = firstPos_[entries_[i].value];
        // Last heading whose end lies at or before p.
        const auto it = std::upper_bound(headEnds_.begin(), headEnds_.end(), p);
        if (it == headEnds_.begin()) return kDefaultVolume;
        const size_t k = static_cast<size_t>(it - headEnds_.begin()) - 1;
        if (!headNames_[k]) {
            std::vector<std::string> groups;
            for (const auto& g : heads_[k].submatches) groups.push_back(utf8ToGbkFast(g));
            headNames_[k] = orDefaultVolume(regsp(s6_, groups));
        }
        return *headNames_[k];
    }

  private:
    void buildHeadings() {
        if (built_) return;
        built_ = true;
        try {
            heads_ = RegExp(s5_).ExecuteUtf8(utf8_);
        } catch (const RegexError&) {
            heads_.clear();  // an uncompilable pattern gives every entry the default
        }
        headEnds_.reserve(heads_.size());
        for (const auto& h : heads_) headEnds_.push_back(h.position + h.value.size());
        headNames_.resize(heads_.size());
        for (const auto& e : entries_) firstPos_.emplace(e.value, e.position);
    }

    std::string utf8_;  // the list text; match values and positions refer to it
    std::string s3_, s4_, s5_, s6_;
    std::vector<RegexMatch> entries_;  // values in UTF-8, groups in GBK
    bool built_ = false;
    std::vector<RegexMatch> heads_;  // all in UTF-8
    std::vector<size_t> headEnds_;
    std::vector<std::optional<std::string>> headNames_;
    std::unordered_map<std::string, size_t> firstPos_;
};

}  // namespace

std::string getfjn(std::string_view listText, std::string_view entryMatch,
                   std::string_view volumePattern, std::string_view volumeTemplate) {
    if (volumePattern.empty()) return orDefaultVolume(std::string(volumeTemplate));
    if (volumeTemplate.empty()) return kDefaultVolume;
    // Text before the entry's first occurrence; none found leaves no text to search.
    size_t p = findGbk(listText, entryMatch);
    if (p == std::string_view::npos) p = 0;
    try {
        const auto heads = RegExp(volumePattern).Execute(listText.substr(0, p));
        if (heads.empty()) return kDefaultVolume;
        return orDefaultVolume(regsp(volumeTemplate, heads.back().submatches));
    } catch (const RegexError&) {
        return kDefaultVolume;
    }
}

int stozj(Library& library, std::string_view listText, int bookid,
          const std::vector<std::string>& fields) {
    if (fields.size() < 11) return 0;
    try {
        ListEntries list(listText, fields);
        if (list.size() == 0) return 0;
        const Lookup<int> mpx = library.lastChapterPaix(bookid);
        if (!mpx) return 0;
        int last = mpx.found() ? *mpx.row : 0;
        int inserted = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string url = list.url(i);
            const Lookup<int> known = library.chapterKnown(bookid, url);
            if (!known || known.found()) continue;
            ++last;  // used even when the insert fails
            if (library.addChapter(bookid, list.name(i), list.volume(i), url, last)) ++inserted;
        }
        return inserted;
    } catch (const RegexError&) {
        return 0;
    }
}

std::vector<ChapterEntry> evaluateList(std::string_view listText,
                                       const std::vector<std::string>& fields) {
    std::vector<ChapterEntry> out;
    if (fields.size() < 11) return out;
    try {
        ListEntries list(listText, fields);
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            out.push_back({list.volume(i), list.name(i), list.url(i)});
    } catch (const RegexError&) {
        out.clear();
    }
    return out;
}

std::vector<ChapterEntry> tocEntries(std::string_view listText,
                                     const std::vector<std::string>& fields) {
    std::vector<ChapterEntry> out;
    if (fields.size() < 11) return out;
    try {
        ListEntries list(listText, fields);
        std::unordered_set<std::string> seen;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string url = list.url(i);
            if (!seen.insert(urlKey(url)).second) continue;
            out.push_back({list.volume(i), list.name(i), std::move(url)});
        }
    } catch (const RegexError&) {
        out.clear();
    }
    return out;
}

void stozjpx(Library& library, std::string_view listText, int bookid,
             const std::vector<std::string>& fields) {
    if (fields.size() < 11) return;
    try {
        ListEntries list(listText, fields);
        for (size_t i = 0; i < list.size(); ++i)
            library.setPaixByUrl(bookid, list.url(i), static_cast<int>(i) + 1);
    } catch (const RegexError&) {
    }
}

std::optional<ChapterEntry> regetzjfjnm(Library& library, std::string_view listText, int bookid,
                                        int zhangjieid, const std::string& rowUrl,
                                        const std::vector<std::string>& fields) {
    std::optional<ChapterEntry> result;
    if (fields.size() < 11) return result;
    try {
        ListEntries list(listText, fields);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string url = list.url(i);
            if (url != rowUrl) continue;
            ChapterEntry e{list.volume(i), list.name(i), std::move(url)};
            if (library.setChapterNameAndVolume(bookid, zhangjieid, e.name, e.volume))
                result = std::move(e);
        }
    } catch (const RegexError&) {
        result.reset();
    }
    return result;
}

}  // namespace lumo
