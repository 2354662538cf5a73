#pragma once
// The rows of the window "我的网络书架" and what its buttons do to them (search, sort, drag,
// marks, delete), so that the window only shows them. Texts are GBK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/webstack.h"

namespace lumo::service {

struct WebstackRow {
    BookRecord record;
    bool checked = false;
};

class WebstackList {
  public:
    // RzButton6Click after a reply with "<ok>": one unmarked row per record, in reply order.
    void load(std::vector<BookRecord> records);
    void clear() { rows_.clear(); }

    const std::vector<WebstackRow>& rows() const { return rows_; }
    std::vector<WebstackRow>& rows() { return rows_; }
    // What "保存" sends: every row in its current order.
    std::vector<BookRecord> records() const;
    // What "下载" adds: the marked rows, top to bottom.
    std::vector<BookRecord> checkedRecords() const;

    // SpeedButton1Click: the next row after selected (-1: none) whose name or author contains
    // text (exact bytes); with a selection the search wraps to rows 0..selected. nullopt: no row
    // matched (the window says "没有符合条件的记录!"), or the text is empty (nothing happens).
    std::optional<int> search(std::string_view text, int selected) const;

    // RzListView1ColumnClick: sorts by the column (0 name, 1 author, 2 category, 3 address),
    // ASCII letters compared without case; descending while the shared flag is false, then
    // the flag flips, so each click on any column reverses the direction.
    void sortByColumn(int column);
    bool ascending() const { return ascending_; }

    // RzListView1DragDrop: the dragged row moves in front of the target row. The new index of
    // the moved row; nullopt (nothing changes) for a drop on itself or outside the rows.
    std::optional<int> drop(int dragged, int target);

    // "全选" / "反选".
    void setAllChecked(bool checked);
    void invertChecks();
    // "删除" after its confirmation: every marked row goes.
    void deleteChecked();

  private:
    std::vector<WebstackRow> rows_;
    bool ascending_ = false;
};

}  // namespace lumo::service
