/*
 * Builds the dialog's rows by matching each list-file key against the <sw> records of block 0,
 * then adds the records left over, and edits them in place. lines() turns the rows back into
 * list-file text, which save() writes and uploadSearchSet sends; a successful save sets the shared
 * reload mark.
 */
#include "search/searchsitelist.h"

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "search/searchsites.h"
#include "service/searchset.h"
#include "text/gbkfind.h"
#include "text/regexp.h"

namespace lumo::search {

namespace {

SearchSiteRow rowFrom(const RegexMatch& m, bool checked) {
    SearchSiteRow r;
    const auto& g = m.submatches;
    // A match with fewer than three groups gives a row with empty texts that keeps only its tick.
    if (g.size() >= 3) {
        r.name = g[0];
        r.address = g[1];
        r.key = g[2];
    }
    r.checked = checked;
    return r;
}

std::string searchsetPath() { return programPath("db/searchset.dat"); }

}  // namespace

bool SearchSiteList::rebuild(std::string_view searchsetText, std::string_view block0) {
    rows_.clear();
    const auto lines = textLineList(searchsetText);
    // Each matched record is cut out of this copy, so a record claimed by one line is neither
    // claimed again nor listed by the final sweep.
    std::string working(block0);
    for (const std::string& line : lines) {
        const SearchSetLine l = splitSearchSetLine(line);
        if (l.key.empty()) continue;
        try {
            // The key goes into the pattern as regex text, so it may match a record whose s1
            // differs from it, or throw RegexError.
            const RegExp re("<sw><wn>([^<]*?)</wn><s0>([^<]*?)</s0><s1>(" + l.key +
                            ")</s1>(.*?)</sw>");
            const auto found = re.Execute(working);
            if (found.empty()) continue;
            // For the line "abc,1" the key is abc and the flag 1, so the row is ticked; "abc,"
            // gives an unticked row.
            rows_.push_back(rowFrom(found.front(), l.flag == "1"));
            working = replaceAllGbk(working, found.front().value, "");
        } catch (const RegexError&) {
            return false;
        }
        // Reaching kMaxSites returns before the sweep, so no leftover record is added.
        if (rows_.size() >= kMaxSites) return true;
    }
    try {
        const RegExp all("<sw><wn>(.*?)</wn><s0>(.*?)</s0><s1>(.*?)</s1>(.*?)</sw>");
        for (const auto& m : all.Execute(working)) {
            if (rows_.size() >= kMaxSites) break;
            // Leftover records are ticked only when the list text had no lines; lines without a
            // comma still count as lines.
            rows_.push_back(rowFrom(m, lines.empty()));
        }
    } catch (const RegexError&) {
        return false;
    }
    return true;
}

bool SearchSiteList::refresh() { return rebuild(readtxt(searchsetPath()), getsetstr(0)); }

void SearchSiteList::setChecked(size_t row, bool checked) {
    if (row < rows_.size()) rows_[row].checked = checked;
}

void SearchSiteList::setAll(bool checked) {
    for (auto& r : rows_) r.checked = checked;
}

void SearchSiteList::invert() {
    for (auto& r : rows_) r.checked = !r.checked;
}

void SearchSiteList::enabledFirst() {
    std::stable_partition(rows_.begin(), rows_.end(),
                          [](const SearchSiteRow& r) { return r.checked; });
}

void SearchSiteList::sortByColumn(int column) {
    auto text = [column](const SearchSiteRow& r) -> const std::string& {
        // Any column other than 0 or 1 sorts by key.
        return column == 0 ? r.name : column == 1 ? r.address : r.key;
    };
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    auto less = [&](const SearchSiteRow& a, const SearchSiteRow& b) {
        const std::string &x = text(a), &y = text(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [&](char p, char q) { return lower(p) < lower(q); });
    };
    // ascending_ starts false, so the first sort of a list is descending.
    if (ascending_)
        std::stable_sort(rows_.begin(), rows_.end(), less);
    else
        std::stable_sort(
            rows_.begin(), rows_.end(),
            [&](const SearchSiteRow& a, const SearchSiteRow& b) { return less(b, a); });
    ascending_ = !ascending_;
}

int SearchSiteList::move(size_t from, size_t before) {
    if (from >= rows_.size() || before >= rows_.size() || from == before) return -1;
    SearchSiteRow row = rows_[from];
    rows_.erase(rows_.begin() + from);
    // Erasing first shifts later rows down one: with A B C D, move(0, 2) gives B A C D and returns
    // 1. A row can't go past the last one, since before must be an existing index.
    const size_t at = before > from ? before - 1 : before;
    rows_.insert(rows_.begin() + at, std::move(row));
    return static_cast<int>(at);
}

int SearchSiteList::find(std::string_view text) const {
    if (text.empty()) return -1;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (findGbk(rows_[i].name, text) != std::string::npos ||
            findGbk(rows_[i].address, text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

std::string SearchSiteList::lines() const {
    std::string out;
    for (const auto& r : rows_) out += r.key + (r.checked ? ",1\r\n" : ",0\r\n");
    return out;
}

bool SearchSiteList::save(const std::string& path) const {
    if (!writeFileAtomic(path, lines())) return false;
    // The mark is set only after a successful write, so a failed save leaves it unchanged.
    reloadMark() = true;
    return true;
}

bool SearchSiteList::save() const { return save(searchsetPath()); }

service::ReplyKind uploadSearchSet(const service::ServiceFrame& frame,
                                   const service::Account& account, const SearchSiteList& list) {
    return service::searchsetsave(frame, account, list.lines());
}

service::ReplyKind downloadSearchSet(const service::ServiceFrame& frame,
                                     const service::Account& account, const std::string& path) {
    const auto reply = service::getsearchset(frame, account);
    if (reply.kind != service::ReplyKind::Ok) return reply.kind;
    // Ok from the service still becomes Failure when the file can't be written.
    if (!writeFileAtomic(path, textLines(reply.text))) return service::ReplyKind::Failure;
    return service::ReplyKind::Ok;
}

}  // namespace lumo::search
