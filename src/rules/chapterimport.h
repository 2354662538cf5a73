#pragma once
// The entries of a novel's list text (matches of the site rule's s2): address, name and
// volume of each chapter as the site lists it. Plain data: storing them is the updating
// core's work (updating/chapterstore.h). `fields` are the 11 site rule fields s0..s10
// (getdsbykey); with fewer, nothing is found. Texts are GBK.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The number of fields of a site rule (s0..s10).
constexpr size_t kSiteRuleFields = 11;

// A chapter as the site lists it.
struct ChapterEntry {
    std::string volume;  // fenjuanname
    std::string name;    // zhangjiename
    std::string url;     // zhangjieurl
};

// The volume name of one entry: the filled template of the last volume heading before
// the entry's first occurrence in the list text, a fixed name, or "正文".
std::string getfjn(std::string_view listText, std::string_view entryMatch,
                   std::string_view volumePattern, std::string_view volumeTemplate);

// The entries of one list text, each made when it is asked for: a list of thousands usually
// holds a few new chapters, and only their names and volumes are needed.
class ListEntries {
  public:
    // Throws std::invalid_argument with fewer than 11 fields and RegexError when the entry
    // pattern does not compile.
    ListEntries(std::string_view listText, const std::vector<std::string>& fields);
    ~ListEntries();
    ListEntries(const ListEntries&) = delete;
    ListEntries& operator=(const ListEntries&) = delete;

    size_t size() const;
    // Entry i (< size()): its address and name (templates s4 and s3 filled, trimmed), and
    // its volume. These may throw (a bound, no memory).
    std::string url(size_t i) const;
    std::string name(size_t i) const;
    std::string volume(size_t i);

  private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

// Every entry of the list in order, duplicates included.
std::vector<ChapterEntry> evaluateList(std::string_view listText,
                                       const std::vector<std::string>& fields);

// What stozj would insert for a novel that has no chapters yet, in order (addresses that
// compare equal the way the library compares them are stored once).
std::vector<ChapterEntry> tocEntries(std::string_view listText,
                                     const std::vector<std::string>& fields);

}  // namespace lumo
