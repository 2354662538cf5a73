/*
 * Keeps the rows of the web bookshelf window as a vector of records, each with a check mark, and
 * applies the window's actions to them. load fills the rows unmarked. search, sortByColumn and
 * drop find or reorder rows by index, and the mark functions set the flags that checkedRecords and
 * deleteChecked read. The sort direction is one flag shared by every column and flipped after each
 * sort.
 */
#include "service/webstacklist.h"

#include <algorithm>

namespace lumo::service {
namespace {

// Upper-cases only ASCII a..z, so GBK bytes, which lie outside that range, pass through unchanged.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Negative, zero or positive, like a text comparison that ignores ASCII letter case.
int compareText(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(fold(a[i]));
        unsigned char y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common prefix the shorter text sorts first: "AB" against "abc" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Column 0 and any number outside 1..3 select the book name.
const std::string& columnText(const WebstackRow& row, int column) {
    switch (column) {
        case 1:
            return row.record.authorname;
        case 2:
            return row.record.booktype;
        case 3:
            return row.record.downurl;
        default:
            return row.record.bookname;
    }
}

// A plain byte search that keeps letter case, unlike the sort.
bool matches(const WebstackRow& row, std::string_view text) {
    return row.record.bookname.find(text) != std::string::npos ||
           row.record.authorname.find(text) != std::string::npos;
}

}  // namespace

void WebstackList::load(std::vector<BookRecord> records) {
    rows_.clear();
    rows_.reserve(records.size());
    // The strings are moved out of the by-value argument into the rows.
    for (auto& r : records) rows_.push_back({std::move(r), false});
}

std::vector<BookRecord> WebstackList::records() const {
    std::vector<BookRecord> out;
    out.reserve(rows_.size());
    for (const auto& r : rows_) out.push_back(r.record);
    return out;
}

std::vector<BookRecord> WebstackList::checkedRecords() const {
    std::vector<BookRecord> out;
    for (const auto& r : rows_)
        if (r.checked) out.push_back(r.record);
    return out;
}

std::optional<int> WebstackList::search(std::string_view text, int selected) const {
    if (text.empty()) return std::nullopt;
    const int count = static_cast<int>(rows_.size());
    // Any out-of-range selection counts as none, so the scan starts at row 0 and does not wrap.
    if (selected < -1 || selected >= count) selected = -1;
    for (int i = selected + 1; i < count; ++i)
        if (matches(rows_[i], text)) return i;
    // The wrap includes the selected row itself, so a selected row that is the only match is
    // returned again.
    for (int i = 0; selected >= 0 && i <= selected; ++i)
        if (matches(rows_[i], text)) return i;
    return std::nullopt;
}

void WebstackList::sortByColumn(int column) {
    // The direction is read before sorting, and stable_sort keeps rows with equal text in their
    // previous order.
    const bool up = ascending_;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const WebstackRow& a, const WebstackRow& b) {
        int c = compareText(columnText(a, column), columnText(b, column));
        return up ? c < 0 : c > 0;
    });
    ascending_ = !ascending_;
}

std::optional<int> WebstackList::drop(int dragged, int target) {
    const int count = static_cast<int>(rows_.size());
    if (dragged < 0 || dragged >= count || target < 0 || target >= count || dragged == target)
        return std::nullopt;
    // This is a copy rather than a reference, because the insert may reallocate rows_ and leave a
    // reference dangling.
    WebstackRow row = rows_[dragged];
    rows_.insert(rows_.begin() + target, row);
    // The copy went in front of the target; the original moved one down when it lay after it.
    rows_.erase(rows_.begin() + (dragged > target ? dragged + 1 : dragged));
    // Example: dragging 1 onto 4 inserts at 4 and erases 1, so the row ends at 3; dragging 4 onto
    // 1 leaves it at 1.
    return dragged > target ? target : target - 1;
}

void WebstackList::setAllChecked(bool checked) {
    for (auto& r : rows_) r.checked = checked;
}

void WebstackList::invertChecks() {
    for (auto& r : rows_) r.checked = !r.checked;
}

void WebstackList::deleteChecked() {
    // The unmarked rows keep their relative order.
    std::erase_if(rows_, [](const WebstackRow& r) { return r.checked; });
}

}  // namespace lumo::service
