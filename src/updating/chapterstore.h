#pragma once
// Storing what the rules engine finds in a novel's list text (rules/chapterimport.h) in the
// library: new chapters, the site's order, one chapter's name and volume. `fields` are the 11
// site rule fields s0..s10 (getdsbykey); with fewer, nothing is done. Texts are GBK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/chapterimport.h"

namespace lumo {

class Library;

// Appends the chapters whose address the novel does not hold yet, numbered after its last
// position. Each entry takes effect on its own: a failing lookup or insert skips only that
// entry. Gives the number of rows inserted.
int stozj(Library& library, std::string_view listText, int bookid,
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
