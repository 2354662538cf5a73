#pragma once
// Turning the entries of a novel's list text (matches of the site rule's s2) into chapter
// rows of the library. `fields` are the 11 site rule fields s0..s10 (getdsbykey); with
// fewer, nothing is done. Texts are GBK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class Library;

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

// Appends the chapters whose address the novel does not hold yet, numbered after its last
// position. Each entry takes effect on its own: a failing lookup or insert skips only that
// entry. Gives the number of rows inserted.
int stozj(Library& library, std::string_view listText, int bookid,
          const std::vector<std::string>& fields);

// Every entry of the list in order, duplicates included.
std::vector<ChapterEntry> evaluateList(std::string_view listText,
                                       const std::vector<std::string>& fields);

// What stozj would insert for a novel that has no chapters yet, in order (addresses that
// compare equal the way the library compares them are stored once).
std::vector<ChapterEntry> tocEntries(std::string_view listText,
                                     const std::vector<std::string>& fields);

// Renumbers the novel's chapters in the order of the list: entry i gets position i + 1.
void stozjpx(Library& library, std::string_view listText, int bookid,
             const std::vector<std::string>& fields);

// Reads the name and volume of one stored chapter (known by its id and address) from the
// list again and stores them. Gives the values stored last, for the caller's row; nullopt
// when no entry has that address or no update succeeded.
std::optional<ChapterEntry> regetzjfjnm(Library& library, std::string_view listText, int bookid,
                                        int zhangjieid, const std::string& rowUrl,
                                        const std::vector<std::string>& fields);

}  // namespace lumo
