#pragma once
// Portal data: the top lists cut from the portal page, the page a top list node opens, the
// in-page command addresses ("about:blank?[name/value]...") with the "addbook" command, and
// the rows of the latest updates list. Texts are GBK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/serviceframe.h"

namespace lumo {
class Library;
}

namespace lumo::service {

// --- Views and toolbar (showbar) --------------------------------------------------------------

// The view code of a view (1 "我的书架" 1000, 2 "小说榜单" 100, 3 "最新更新" 10, 4 "当前阅读" 1);
// 0 for any other view.
int viewCode(int view);

// Is a toolbar button with this tag visible under the view code? (tag mod (code x 10)) >= code,
// so the last four digits of the tag say the views (1 shown, 0 hidden). A code that is not
// positive shows nothing.
bool showbarVisible(int tag, int code);

// --- Top lists (drawtoptree, toptreeview) -----------------------------------------------------

struct TopLink {
    std::string text;  // the level-2 node's text
    std::string href;  // its data: a path below "lumopage/" of the service
};
struct TopList {
    std::string name;  // the level-1 node's text
    std::vector<TopLink> links;
};

inline constexpr size_t kMaxTopLists = 200;
inline constexpr size_t kMaxTopLinks = 5000;  // in all lists together
inline constexpr size_t kMaxTopText = 2048;   // bytes of a name, link text or href

// The lists of a portal page (its text without line breaks): every ":" removed, then the pairs
// <div class="webdiv">NAME</div><div class="topdiv">LINKS</div>, and in LINKS the links
// <a href="HREF">TEXT</a>, all in page order (capped as above).
std::vector<TopList> parseTopLists(std::string_view page);

// drawtoptree's data: the portal page fetched and cut. Empty when the fetch fails (the tree
// then holds only its root "小说榜单"). Blocks for the request.
std::vector<TopList> fetchTopLists(const ServiceFrame& frame);

// toptreeview: the address webem shows for a node of the given level (0 root, 1 list, 2 link):
// a link opens base URL + "lumopage/" + href, the root and a list open the portal page.
std::string toptreeUrl(const ServiceFrame& frame, int level, std::string_view href);

// --- In-page commands ---------------------------------------------------------------------------

// Addresses longer than this are not taken as commands.
inline constexpr size_t kMaxCommandAddress = 64 * 1024;

// Does the address begin with "about:blank" (letters compared without case)?
bool isCommandAddress(std::string_view address);

// geturlcansx: the value of "[name/" in the address up to the next "]", with "%20" turned into
// a space, "$@" into "[" and "@$" into "]"; "" when the parameter is missing. The name is
// matched with its letter case.
std::string geturlcansx(std::string_view address, std::string_view name);

// The values of an "addbook" command, for newbook (name, author, category, address, exact).
struct AddBookCommand {
    std::string bookname;
    std::string authorname;
    std::string booktype;
    std::string bookurl;
    std::string yange;  // "1": tick the exact-search box
    bool operator==(const AddBookCommand&) const = default;
};

// urlactdo's parsing: the values when act is "addbook" (exact case) in a command address;
// nothing for any other act, a non-command or an over-long address (the main window ignores
// those).
std::optional<AddBookCommand> addbookCommand(std::string_view address);

// --- Latest updates (drawnewdlv) ----------------------------------------------------------------

// One row of newdlv as the list shows it.
struct NewdlvRow {
    std::string caption;                // bookname
    std::vector<std::string> subItems;  // zhangjiename, addtime, zishutongji, fenjuanname,
                                        // zhangjieurl, bookid, zhangjieid (all as text)
    int imageIndex = 4;                 // 4 unread, 5 read
    int bookid = 0;
    int zhangjieid = 0;
};

// The rows of the latest updates list: at most 100 shown chapters, newest first. Empty when
// the query fails (the list stays empty). Runs one library statement.
std::vector<NewdlvRow> drawnewdlv(Library& library);

}  // namespace lumo::service
