#pragma once
// The list of the search configuration dialog (Tbssform) without its widgets: every search
// site with its tick, in the user's order, and the commands on it. All texts are GBK.
#include <string>
#include <string_view>
#include <vector>

#include "service/account.h"
#include "service/replies.h"
#include "service/serviceframe.h"

namespace lumo::search {

struct SearchSiteRow {
    std::string name;     // column "网站" (wn)
    std::string address;  // column "地址" (s0)
    std::string key;      // s1, no column
    bool checked = false;
};

class SearchSiteList {
  public:
    // "刷新重置": the rows of the list file's sites in its order (ticked when the flag is
    // "1"), then every other record of block 0, ticked only when the file gave no lines.
    // False when a key is no valid pattern: the walk stops there, the rows so far stay.
    bool rebuild(std::string_view searchsetText, std::string_view block0);
    // The same from db/searchset.dat and block 0 of db/bookset.dat in the program folder.
    bool refresh();

    const std::vector<SearchSiteRow>& rows() const { return rows_; }
    void setChecked(size_t row, bool checked);

    void setAll(bool checked);  // "全选"
    void invert();              // "反选"
    void enabledFirst();        // "按启用排序": ticked rows first, each group in its order

    // Sorts by column 0 (name), 1 (address) or 2 (key), bytes compared with ASCII letters
    // caseless: descending while the direction flag is off, ascending while it is on; the
    // flag flips after every sort, whichever column. It lives as long as this list.
    void sortByColumn(int column);
    bool ascending() const { return ascending_; }

    // Drag and drop: the row `from` is put before the row `before` (a drop on itself does
    // nothing). Returns the row's new index, or -1 when nothing moved.
    int move(size_t from, size_t before);

    // "搜索": the first row whose name or address holds the text (case counts); -1 for none
    // or an empty text.
    int find(std::string_view text) const;

    // The list file's text: "key,1" or "key,0" per row, each line ended by CR LF.
    std::string lines() const;

    // "保存": writes the lines to the file (atomically) and sets the reload mark.
    bool save(const std::string& path) const;
    bool save() const;

  private:
    std::vector<SearchSiteRow> rows_;
    bool ascending_ = false;
};

// "上传": the current rows (saved or not) to the user's account.
service::ReplyKind uploadSearchSet(const service::ServiceFrame& frame,
                                   const service::Account& account, const SearchSiteList& list);

// "下载": the account's list replaces the file at once (line ends made CR LF); the reload
// mark is left alone. Ok only when the file was written; the caller then refreshes the list.
service::ReplyKind downloadSearchSet(const service::ServiceFrame& frame,
                                     const service::Account& account, const std::string& path);

}  // namespace lumo::search
