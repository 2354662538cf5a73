/*
 * Builds the HTML pages served to browsers and to the reader program: home and forum pages,
 * registration pages, the book portal with its lists, and the skin gallery. Every page goes
 * through page(), which adds the head, the GBK charset declaration and shared styles. Links the
 * reader acts on are about:blank addresses carrying bracketed [name/value] pairs whose values pass
 * through commandValue. The novels come from DemoCatalogue and point at the demo sites on the
 * given port.
 */
#include "server/service_pages.h"

#include "server/demo_catalogue.h"
#include "server/html_text.h"

namespace lumo::pages {
namespace {

// Title and body are inserted as given, so callers escape whatever needs it.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\r\n<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
           "charset=gbk\"><title>" +
           title +
           "</title><style>body{font-family:sans-serif;margin:16px;color:#333}"
           "a{color:#2c4f8f}.webdiv{font-weight:bold;margin-top:12px}.topdiv a{display:block;"
           "margin-left:12px}li{margin:4px 0}</style></head>\r\n<body>\r\n" +
           body + "\r\n</body></html>\r\n";
}

// id is the value after top.php?id= and the key inList tests; name is the caption.
struct TopList {
    const char* id;
    const char* name;
};

// The groups of the portal and the lists inside each.
struct TopGroup {
    const char* name;
    std::vector<TopList> lists;
};

// Built once on first call and kept for the program's life, so topList may hold pointers into it.
const std::vector<TopGroup>& groups() {
    static const std::vector<TopGroup> all = {
        {"总榜", {{"hot", "热门总榜"}, {"new", "最新上架"}}},
        {"分类", {{"city", "都市言情"}, {"fantasy", "玄幻奇幻"}, {"wuxia", "武侠仙侠"}}},
        {"书站", {{"gbk", "墨页书屋"}, {"utf8", "北窗小说"}, {"search", "搜索添加"}}},
    };
    return all;
}

// A link the reader turns into an add-book command; an empty url leaves bookurl empty, and yange
// is always 1.
std::string addbookLink(const DemoNovel& n, const std::string& url, const std::string& caption) {
    return "<a href=\"about:blank?[act/addbook][booktype/" + commandValue(n.categoryUtf8) +
           "][bookurl/" + commandValue(url) + "][yange/1][authorname/" +
           commandValue(n.authorUtf8) + "][bookname/" + commandValue(n.titleUtf8) + "]\">" +
           caption + "</a>";
}

// Which novels a list holds: hot and search take all, new takes growing novels and those with even
// ids, the category lists take one or two categories, gbk and utf8 split by site, and an unknown
// id takes none.
bool inList(const std::string& id, const DemoNovel& n) {
    if (id == "hot" || id == "search") return true;
    // With ids 1 to 4 and none growing, new lists 2 and 4.
    if (id == "new") return n.growing || n.id % 2 == 0;
    if (id == "city") return n.categoryUtf8 == "都市言情" || n.categoryUtf8 == "乡土散文";
    if (id == "fantasy") return n.categoryUtf8 == "玄幻奇幻" || n.categoryUtf8 == "悬疑灵异";
    if (id == "wuxia") return n.categoryUtf8 == "武侠仙侠";
    if (id == "gbk") return !n.utf8Site;
    if (id == "utf8") return n.utf8Site;
    return false;
}

}  // namespace

std::string home() {
    return page("墨页灯官方网站",
                "<h1>墨页灯</h1><p>墨页灯是一个读网络小说的桌面程序。这里是它的本机服务。</p><ul>"
                "<li><a href=\"member.php?mod=register\">免费申请账号</a></li>"
                "<li><a href=\"member.php?mod=logging&amp;action=login&amp;viewlostpw\">忘记密码"
                "</a></li><li><a href=\"forum.php\">论坛</a></li>"
                "<li><a href=\"lumopage/lp_bookweb.php\">小说榜单</a></li></ul>");
}

std::string forum(const std::string& mod, const std::string& fid, const std::string& tid,
                  bool& found) {
    // found turns false only when no page matches, and a not-found page is still returned.
    found = true;
    if (mod.empty())
        return page("论坛 - 墨页灯",
                    "<h1>墨页灯论坛</h1><h2>问题反馈</h2><p>遇到问题请在这里留言，写明程序版本和"
                    "出错的书站地址。</p><ul><li><a href=\"forum.php?mod=forumdisplay&amp;fid=38\">"
                    "使用指南</a></li><li><a href=\"forum.php?mod=viewthread&amp;tid=5&amp;"
                    "extra=\">中文朗读</a></li></ul>");
    if (mod == "forumdisplay" && fid == "38")
        return page("使用指南 - 墨页灯论坛",
                    "<h1>使用指南</h1><ol><li>在“小说榜单”里点书名，把小说加入书架。</li>"
                    "<li>选中小说后点“更新”，下载新的章节。</li><li>登录以后可以把书架上传到网络"
                    "书架，换一台电脑再下载回来。</li><li><a href=\"forum.php?mod=viewthread&amp;"
                    "tid=5&amp;extra=\">中文朗读</a></li></ol>");
    if (mod == "viewthread" && tid == "5")
        return page("中文朗读 - 墨页灯论坛",
                    "<h1>中文朗读</h1><p>打开一章以后点“朗读”，程序用系统的语音引擎读出正文，"
                    "字幕窗口显示正在读的一句。语速和音量在设置里调整。</p>");
    found = false;
    return page("论坛 - 墨页灯",
                "<p>没有找到这个页面。</p><p><a href=\"forum.php\">返回论坛"
                "</a></p>");
}

// A non-empty message appears in red above the form; the form asks the browser to post in GBK.
std::string registerForm(const std::string& message) {
    std::string note = message.empty() ? "" : "<p style=\"color:#c00\">" + message + "</p>";
    return page("注册 - 墨页灯",
                "<h1>免费申请账号</h1>" + note +
                    "<form method=\"post\" action=\"member.php?mod=register\" "
                    "accept-charset=\"gbk\"><p>用户名：<input name=\"username\" maxlength=\"32\">"
                    "</p><p>密码：<input type=\"password\" name=\"password\"></p><p>确认密码："
                    "<input type=\"password\" name=\"password2\"></p><p><input type=\"submit\" "
                    "value=\"注册\"></p></form>");
}

std::string registered(const std::string& name) {
    return page("注册成功 - 墨页灯", "<h1>注册成功</h1><p>账号 " + htmlEscape(name) +
                                         " 已经可以在墨页灯程序里登录了。</p>");
}

std::string registrationClosed() {
    return page("注册 - 墨页灯",
                "<h1>免费申请账号</h1><p>本服务不开放注册。请联系服务的管理员，"
                "由管理员为你开设账号。</p>");
}

std::string lostPassword() {
    return page("忘记密码 - 墨页灯",
                "<h1>忘记密码</h1><p>本服务不保存可以找回的密码。请联系服务的管理员，由管理员"
                "删除旧账号后重新注册，或为你设置新密码。</p>");
}

std::string portal(int demoPort) {
    // Each list group is one line: the reader takes the pairs of webdiv and topdiv apart.
    std::string body = "<h1>墨页灯书城</h1>\r\n";
    for (const auto& g : groups()) {
        // Each list link opens top.php with the list's id, which topList looks up again.
        body += "<div class=\"webdiv\">" + std::string(g.name) + "</div><div class=\"topdiv\">";
        for (const auto& l : g.lists)
            body += "<a href=\"top.php?id=" + std::string(l.id) + "\">" + l.name + "</a>";
        body += "</div>\r\n";
    }
    body += "<h2>编辑推荐</h2><ul>\r\n";
    // Every catalogue novel is recommended, linked to its list address on the demo port.
    for (const auto& n : DemoCatalogue::novels())
        body += "<li>" + addbookLink(n, DemoCatalogue::listUrl(n, demoPort), n.titleUtf8) + " " +
                n.authorUtf8 + "：" + n.introUtf8 + "</li>\r\n";
    body += "</ul>";
    return page("墨页灯书城", body);
}

std::string topList(const std::string& id, int demoPort, bool& found) {
    // Searches every group for an exact id match; an unknown id gets a short page with found
    // false.
    const TopList* list = nullptr;
    for (const auto& g : groups())
        for (const auto& l : g.lists)
            if (id == l.id) list = &l;
    found = list != nullptr;
    if (!list) return page("小说榜单", "<p>没有这个榜单。</p>");
    std::string body = "<h1>" + std::string(list->name) + "</h1>\r\n<ol>\r\n";
    for (const auto& n : DemoCatalogue::novels()) {
        if (!inList(id, n)) continue;
        // "搜索添加" leaves the address out, so the reader searches the sites by name.
        std::string url = id == "search" ? "" : DemoCatalogue::listUrl(n, demoPort);
        body += "<li>" + addbookLink(n, url, n.titleUtf8) + " <span>" + n.authorUtf8 +
                "</span> <span>" + n.categoryUtf8 + "</span></li>\r\n";
    }
    body += "</ol>";
    return page(std::string(list->name) + " - 小说榜单", body);
}

// present runs parallel to skins and needs an entry for each; a false entry turns the card's link
// into a cantdo command whose message says the skin can't be downloaded yet. File and preview are
// both addressed below skinsUrl.
std::string skinPage(const std::vector<SkinEntry>& skins, const std::vector<bool>& present,
                     const std::string& skinsUrl) {
    // Cards of preview and name; a click downloads the skin and puts it on at once.
    std::string body =
        "<style>body{background:#f4f7fb;margin:10px}h1{font-size:15px;color:#1d3b5c;"
        "margin:4px 8px 8px}.item{display:inline-block;vertical-align:top;width:180px;"
        "margin:8px;padding:8px;background:#fff;border:1px solid #c9d7e8;border-radius:6px;"
        "text-align:center;color:#1d3b5c}.item:hover{border-color:#6d8fba;"
        "box-shadow:0 2px 8px rgba(29,59,92,.2)}.item img{display:block;width:180px;"
        "height:116px;object-fit:cover;border:0;border-radius:3px;background:#e6edf6;"
        "margin-bottom:6px}.item a{text-decoration:none;color:#1d3b5c}</style>\r\n"
        "<h1>更多皮肤（点击下载并使用）</h1>\r\n";
    for (size_t i = 0; i < skins.size(); ++i) {
        const SkinEntry& s = skins[i];
        // With skinsUrl "S/" and preview "a.png" the picture address is "S/a.png".
        std::string pic = skinsUrl + s.preview;
        std::string href =
            present[i] ? "about:blank?[act/dskin][skinurl/" + commandValue(skinsUrl + s.file) +
                             "][skinpic/" + commandValue(pic) + "][downname/" +
                             commandValue(s.file) + "][skinname/" + commandValue(s.nameUtf8) + "]"
                       : "about:blank?[act/cantdo][err/" +
                             commandValue("皮肤“" + s.nameUtf8 + "”暂时不能下载") + "]";
        body += "<div class=\"item\"><a href=\"" + href + "\"><img src=\"" + htmlEscape(pic) +
                "\" title=\"" + htmlEscape(s.nameUtf8) + "\">" + htmlEscape(s.nameUtf8) +
                "</a></div>\r\n";
    }
    // An empty list still gets the heading, then this note.
    if (skins.empty()) body += "<p>暂时没有可以下载的皮肤。</p>";
    return page("更多皮肤", body);
}

}  // namespace lumo::pages
