/*
 * Turns service and library data into what the main window shows: view codes and toolbar
 * visibility, top lists cut from the portal page, the address each tree node opens, the parameters
 * of "about:blank" command addresses, and the rows of the latest-updates list. Page parsing goes
 * through recordList with caps, so an oversized page still gives bounded output. A command is
 * first checked with isCommandAddress and its length, then each parameter is read with
 * geturlcansx.
 */
#include "service/portal.h"

#include <algorithm>

#include "library/library.h"
#include "service/replies.h"

namespace lumo::service {

int viewCode(int view) {
    switch (view) {
        case 1:
            return 1000;
        case 2:
            return 100;
        case 3:
            return 10;
        case 4:
            return 1;
        default:
            return 0;
    }
}

bool showbarVisible(int tag, int code) {
    if (code <= 0 || code > 100000000) return false;
    // Example: tag 1010 under code 100 gives 1010 % 1000 = 10 < 100, so the button is hidden;
    // under code 10 it gives 1010 % 100 = 10 >= 10, so it is shown. The upper bound keeps code *
    // 10 within int.
    return tag % (code * 10) >= code;
}

std::vector<TopList> parseTopLists(std::string_view page) {
    std::string text(page);
    std::erase(text, ':');
    std::vector<TopList> lists;
    size_t links = 0;
    for (auto& group :
         recordList(text, {"<div class=\"webdiv\">", "</div><div class=\"topdiv\">", "</div>"},
                    kMaxTopLists, text.size())) {
        if (group[0].size() > kMaxTopText) continue;
        TopList list;
        list.name = std::move(group[0]);
        // kMaxTopLinks - links is the remaining budget. links never exceeds the cap, so the
        // subtraction cannot wrap, and a zero budget returns no links.
        for (auto& link :
             recordList(group[1], {"<a href=\"", "\">", "</a>"}, kMaxTopLinks - links, kMaxTopText))
            list.links.push_back({std::move(link[1]), std::move(link[0])});
        links += list.links.size();
        lists.push_back(std::move(list));
    }
    return lists;
}

std::vector<TopList> fetchTopLists(const ServiceFrame& frame) {
    std::string page = serviceText(frame.portalUrl());
    if (page.empty()) return {};
    return parseTopLists(page);
}

std::string toptreeUrl(const ServiceFrame& frame, int level, std::string_view href) {
    // Any level other than 2 opens the portal page.
    return level == 2 ? frame.topListUrl(href) : frame.portalUrl();
}

bool isCommandAddress(std::string_view address) {
    static constexpr std::string_view prefix = "about:blank";
    if (address.size() < prefix.size()) return false;
    // Only ASCII capitals are lowered, so "About:Blank?..." is a command.
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = address[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

namespace {

// Every occurrence of from, left to right, becomes to.
std::string replacedAll(std::string_view text, std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, from.size()) == from) {
            out.push_back(to);
            i += from.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace

std::string geturlcansx(std::string_view address, std::string_view name) {
    const std::string key = std::string("[").append(name).append("/");
    size_t at = address.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view value = address.substr(at + key.size());
    // Without a "]" the value runs to the end of the address.
    value = value.substr(0, value.find(']'));
    // "%20" first, then "$@", then "@$", each over the result of the one before.
    return replacedAll(replacedAll(replacedAll(value, "%20", ' '), "$@", '['), "@$", ']');
}

std::optional<AddBookCommand> addbookCommand(std::string_view address) {
    // The length is checked first, so an over-long address is never scanned.
    if (address.size() > kMaxCommandAddress || !isCommandAddress(address)) return std::nullopt;
    if (geturlcansx(address, "act") != "addbook") return std::nullopt;
    return AddBookCommand{geturlcansx(address, "bookname"), geturlcansx(address, "authorname"),
                          geturlcansx(address, "booktype"), geturlcansx(address, "bookurl"),
                          geturlcansx(address, "yange")};
}

std::vector<NewdlvRow> drawnewdlv(Library& library) {
    std::vector<NewdlvRow> rows;
    auto latest = library.latestChapters();
    // latestChapters gives nothing when the query fails, and the list stays empty.
    if (!latest) return rows;
    rows.reserve(latest->size());
    for (const auto& r : *latest) {
        NewdlvRow row;
        row.caption = r.bookname;
        row.subItems = {
            r.zhangjiename, displayTime(r.addtime),   std::to_string(r.zishutongji), r.fenjuanname,
            r.zhangjieurl,  std::to_string(r.bookid), std::to_string(r.zhangjieid)};
        // readstate 0 gives image 4 (unread), 1 gives 5 (read).
        row.imageIndex = 4 + r.readstate;
        row.bookid = r.bookid;
        row.zhangjieid = r.zhangjieid;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace lumo::service
