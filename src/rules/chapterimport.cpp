#include "rules/chapterimport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <unordered_set>

#include "rules/http.h"
#include "rules/ruleeval.h"
#include "text/gbkfind.h"
#include "text/gbktable.h"
#include "text/regexp.h"

namespace lumo {
namespace {

const std::string kDefaultVolume = "\xD5\xFD\xCE\xC4";  // 正文

// A quick 64-bit hash, eight bytes at a time.
uint64_t fastHash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}

// Leading and trailing bytes 0..32 removed, in place.
std::string trimmed(std::string s) {
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    s.resize(e);
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
    s.erase(0, b);
    return s;
}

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

}  // namespace

// The list is turned into Unicode once for both patterns, and only the groups that the
// templates read are turned back into GBK. The volume headings are found once for the whole
// list (not once per entry, which is quadratic on a list of thousands): an entry takes the
// last heading that ends before the entry's text first appears among the entries.
class ListEntries::Impl {
  public:
    // Throws RegexError when the entry pattern does not compile.
    Impl(std::string_view listText, const std::vector<std::string>& f)
        : utf8_(std::move(scratch().utf8)),
          s3_(f[3]),
          s4_(f[4]),
          s5_(f[5]),
          s6_(f[6]),
          offsets_(std::move(scratch().offsets)) {
        gbkToUtf8Fast(listText, utf8_);
        RegExp entry(f[2]);
        groups_ = static_cast<size_t>(entry.groupCount());
        entry.ExecuteOffsetsUtf8(utf8_, offsets_, true);
        count_ = offsets_.size() / stride();
        // The page base stays the same while the list is read: fill it in once.
        s3x_ = replaceAllGbk(s3_, "[webpath]", webpath());
        s4x_ = replaceAllGbk(s4_, "[webpath]", webpath());
        g_.resize(groups_);
        // "$$" may form a reference out of a group's text (fillGroups): every group counts.
        const bool all =
            s3x_.find("$$") != std::string::npos || s4x_.find("$$") != std::string::npos;
        for (size_t k = 1; k <= groups_; ++k) {
            const std::string ref = std::string("$").append(std::to_string(k));
            needed_.push_back(all || s3x_.find(ref) != std::string::npos ||
                              s4x_.find(ref) != std::string::npos);
        }
    }

    ~Impl() {
        if (utf8_.capacity() <= kScratchKeep) scratch().utf8 = std::move(utf8_);
        if (offsets_.capacity() * sizeof(size_t) <= kScratchKeep)
            scratch().offsets = std::move(offsets_);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    size_t size() const { return count_; }

    // The GBK groups of entry i that the templates can read (all of them when one holds a
    // "$", which the template filling may read again). Valid until groups of another entry
    // are asked for.
    const std::vector<std::string>& groups(size_t i) const {
        if (i == groupsOf_) return g_;
        groupsOf_ = i;
        bool dollar = false;
        for (size_t k = 1; k <= groups_ && !dollar; ++k)
            dollar = span(offsets_, i, k).find('$') != std::string_view::npos;
        for (size_t k = 1; k <= groups_; ++k) {
            std::string& g = g_[k - 1];
            g.clear();
            if (dollar || needed_[k - 1]) appendUtf8AsGbk(g, span(offsets_, i, k));
        }
        return g_;
    }
    std::string url(const std::vector<std::string>& g) const {
        return trimmed(fillGroups(s4x_, g));
    }
    std::string name(const std::vector<std::string>& g) const {
        return trimmed(fillGroups(s3x_, g));
    }

    std::string volume(size_t i) {
        if (s5_.empty()) return orDefaultVolume(s6_);
        if (s6_.empty()) return kDefaultVolume;
        buildHeadings();
        if (!head_) return kDefaultVolume;  // the volume pattern does not compile
        const size_t p = firstPos_[i];
        // Headings whose end lies at or before p.
        const auto it = std::upper_bound(headEnds_.begin(), headEnds_.end(), p);
        const size_t before = static_cast<size_t>(it - headEnds_.begin());
        // getfjn searches the text before the entry, not the whole list. The headings of the
        // whole list that end by p are those of that text, unless the next heading begins at or
        // before p (a match of the shorter text may then end there), or the pattern looks past
        // its match (look-ahead, "$", word boundaries): then that text is searched itself.
        if (lookPast_) {
            if (pastEnds_.empty()) return volumeBefore(p);
            // The last heading of every entry's text was found in one sweep.
            const size_t e = static_cast<size_t>(
                std::lower_bound(pastEnds_.begin(), pastEnds_.end(), p) - pastEnds_.begin());
            if (pastOffsets_[e * 2 * (headGroups_ + 1)] == std::string_view::npos)
                return kDefaultVolume;
            return headingName(pastOffsets_, e);
        }
        if (before < headEnds_.size() && headStart(before) <= p) return volumeBefore(p);
        if (before == 0) return kDefaultVolume;
        const size_t h = before - 1;
        if (!headNames_[h]) headNames_[h] = headingName(headOffsets_, h);
        return *headNames_[h];
    }

  private:
    // The Unicode copy of a list and its match offsets go back to per-thread buffers, so an
    // update of many novels does not hand the pages of every big list back to the system
    // and fault them in again.
    static constexpr size_t kScratchKeep = 16 << 20;
    struct Scratch {
        std::string utf8;
        std::vector<size_t> offsets;
    };
    static Scratch& scratch() {
        thread_local Scratch buffers;
        return buffers;
    }

    size_t stride() const { return 2 * (groups_ + 1); }

    // Text of group k (0: the whole match) of match i in the list.
    std::string_view span(const std::vector<size_t>& offsets, size_t i, size_t k) const {
        return span(offsets, i, k, groups_);
    }
    std::string_view span(const std::vector<size_t>& offsets, size_t i, size_t k,
                          size_t groups) const {
        const size_t at = i * 2 * (groups + 1) + 2 * k;
        if (offsets[at] == std::string_view::npos) return {};
        return std::string_view(utf8_).substr(offsets[at], offsets[at + 1] - offsets[at]);
    }

    size_t headStart(size_t h) const { return headOffsets_[h * 2 * (headGroups_ + 1)]; }

    // The volume name from heading h of these offsets (into the list's Unicode text).
    std::string headingName(const std::vector<size_t>& offsets, size_t h) const {
        std::vector<std::string> g;
        for (size_t k = 1; k <= headGroups_; ++k)
            g.push_back(utf8ToGbkFast(span(offsets, h, k, headGroups_)));
        return orDefaultVolume(regsp(s6_, g));
    }

    // getfjn's own way: the last heading found in the text before p.
    std::string volumeBefore(size_t p) {
        head_->ExecuteOffsetsUtf8(std::string_view(utf8_).substr(0, p), prefixOffsets_, true);
        const size_t heads = prefixOffsets_.size() / (2 * (headGroups_ + 1));
        return heads == 0 ? kDefaultVolume : headingName(prefixOffsets_, heads - 1);
    }

    // Can a match of the pattern depend on the text after its end? Look-ahead, "$" and word
    // boundaries can; so can backtracking verbs. Anything that might counts.
    static bool looksPastMatch(std::string_view pattern) {
        for (const char* probe : {"(?=", "(?!", "$", "\\b", "\\B", "\\z", "\\Z", "(*"})
            if (pattern.find(probe) != std::string_view::npos) return true;
        return false;
    }

    // Verbs and \G make where a scan starts matter, which the shared sweep cannot keep.
    static bool sweepable(std::string_view pattern) {
        return pattern.find("(*") == std::string_view::npos &&
               pattern.find("\\G") == std::string_view::npos;
    }

    void buildHeadings() {
        if (built_) return;
        built_ = true;
        try {
            head_.emplace(s5_);
            headGroups_ = static_cast<size_t>(head_->groupCount());
            head_->ExecuteOffsetsUtf8(utf8_, headOffsets_, true);
            lookPast_ = looksPastMatch(s5_);
        } catch (const RegexError&) {
            head_.reset();  // an uncompilable pattern gives every entry the default
            headOffsets_.clear();
        }
        const size_t heads = headOffsets_.size() / (2 * (headGroups_ + 1));
        for (size_t h = 0; h < heads; ++h)
            headEnds_.push_back(headOffsets_[h * 2 * (headGroups_ + 1) + 1]);
        headNames_.resize(heads);
        // Where each entry's text first occurs among the entries: an open-addressing table
        // of entry numbers keyed by the text (std::hash over thousands of long entries
        // costs more than the whole scan).
        firstPos_.resize(count_);
        size_t cap = 16;
        while (cap < 2 * count_) cap *= 2;
        std::vector<size_t> table(cap, std::string_view::npos);
        for (size_t i = 0; i < count_; ++i) {
            const std::string_view v = span(offsets_, i, 0);
            size_t slot = fastHash(v) & (cap - 1);
            firstPos_[i] = offsets_[i * stride()];
            for (;; slot = (slot + 1) & (cap - 1)) {
                const size_t j = table[slot];
                if (j == std::string_view::npos) {
                    table[slot] = i;
                    break;
                }
                if (span(offsets_, j, 0) == v) {
                    firstPos_[i] = firstPos_[j];
                    break;
                }
            }
        }
        // A pattern that looks past its match: the last heading before each entry's text is
        // that of the text cut there, not of the whole list. One sweep finds them all.
        if (head_ && lookPast_ && sweepable(s5_)) {
            pastEnds_ = firstPos_;
            std::sort(pastEnds_.begin(), pastEnds_.end());
            pastEnds_.erase(std::unique(pastEnds_.begin(), pastEnds_.end()), pastEnds_.end());
            head_->LastMatchBeforeEach(utf8_, pastEnds_, pastOffsets_);
        }
    }

    std::string utf8_;  // the list text; every offset refers to it
    std::string s3_, s4_, s5_, s6_;
    size_t groups_ = 0, count_ = 0;
    std::vector<size_t> offsets_;
    std::string s3x_, s4x_;     // name and address templates with the page base filled in
    std::vector<bool> needed_;  // per group: do the name and address templates mention it?
    mutable std::vector<std::string> g_;
    mutable size_t groupsOf_ = std::string_view::npos;  // the entry g_ holds
    bool built_ = false;
    std::optional<RegExp> head_;  // the volume pattern, once compiled
    bool lookPast_ = false;
    size_t headGroups_ = 0;
    std::vector<size_t> headOffsets_;
    std::vector<size_t> prefixOffsets_;
    std::vector<size_t> headEnds_;
    std::vector<std::optional<std::string>> headNames_;
    std::vector<size_t> firstPos_;     // per entry: first start of its text among the entries
    std::vector<size_t> pastEnds_;     // look-past patterns: the distinct firstPos_, ascending
    std::vector<size_t> pastOffsets_;  // and the last heading of the text before each
};

ListEntries::ListEntries(std::string_view listText, const std::vector<std::string>& fields) {
    if (fields.size() < kSiteRuleFields) throw std::invalid_argument("too few site rule fields");
    d_ = std::make_unique<Impl>(listText, fields);
}

ListEntries::~ListEntries() = default;

size_t ListEntries::size() const { return d_->size(); }
std::string ListEntries::url(size_t i) const { return d_->url(d_->groups(i)); }
std::string ListEntries::name(size_t i) const { return d_->name(d_->groups(i)); }
std::string ListEntries::volume(size_t i) { return d_->volume(i); }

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
    } catch (const std::exception&) {  // a bad pattern, a bound, no memory
        return kDefaultVolume;
    }
}

std::vector<ChapterEntry> evaluateList(std::string_view listText,
                                       const std::vector<std::string>& fields) {
    std::vector<ChapterEntry> out;
    if (fields.size() < kSiteRuleFields) return out;
    try {
        ListEntries list(listText, fields);
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            out.push_back({list.volume(i), list.name(i), list.url(i)});
    } catch (const std::exception&) {  // a bad pattern, a bound, no memory
        out.clear();
    }
    return out;
}

std::vector<ChapterEntry> tocEntries(std::string_view listText,
                                     const std::vector<std::string>& fields) {
    std::vector<ChapterEntry> out;
    if (fields.size() < kSiteRuleFields) return out;
    try {
        ListEntries list(listText, fields);
        std::unordered_set<std::string> seen;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string url = list.url(i);
            if (!seen.insert(urlKey(url)).second) continue;
            out.push_back({list.volume(i), list.name(i), std::move(url)});
        }
    } catch (const std::exception&) {  // a bad pattern, a bound, no memory
        out.clear();
    }
    return out;
}

}  // namespace lumo
