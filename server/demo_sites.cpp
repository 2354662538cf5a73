/*
 * Serves two demo novel sites from one HttpServer. routes() registers every handler once, in the
 * constructor. Each handler reads novels from the static DemoCatalogue list and chapters through
 * catalogue_, then builds the whole page as one UTF-8 string. Pages under /gbk/ are converted to
 * GBK by sendGbk just before sending; /utf8/ pages go out as built. Route regexes capture the
 * novel id and chapter number into req.matches, which novelOf and the chapter handlers read. bind
 * must come before run, and POST /admin/grow is the one route that changes the catalogue.
 */
#include "server/demo_sites.h"

#include <cstdlib>

#include "base/gbk.h"
#include "server/demo_images.h"
#include "server/html_text.h"

namespace lumo {
namespace {

// The declared charset has to match the bytes sent, so kGbkType is only used through sendGbk,
// which converts the page first.
const char* const kGbkType = "text/html; charset=gbk";
const char* const kUtf8Type = "text/html; charset=utf-8";

// Handlers build pages in UTF-8 so catalogue text and literals concatenate directly; the whole
// page is converted to GBK once, here.
void sendGbk(HttpResponse& res, const std::string& htmlUtf8) {
    res.set(utf8ToGbk(htmlUtf8), kGbkType);
}

void notFound(HttpResponse& res) {
    res.status = 404;
    res.set("404 Not Found", "text/plain");
}

// Splits at '\n' and drops empty lines. For example, "a\n\nb" gives {"a", "b"}, and an empty text
// gives nothing. The loop runs while start <= size so that a last line without a newline is still
// taken.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A novel of the right site, or null.
const DemoNovel* novelOf(HttpRequest& req, bool utf8Site) {
    // The route regex guarantees matches[1] is digits. The null check covers an unknown id. The
    // site check makes a GBK novel's id give 404 on the UTF-8 site, and the other way round.
    const DemoNovel* n = DemoCatalogue::find(std::atoi(req.matches[1].c_str()));
    return n && n->utf8Site == utf8Site ? n : nullptr;
}

// An empty needle matches nothing, so an empty search key lists no books rather than all of them.
bool contains(const std::string& hay, const std::string& needle) {
    return !needle.empty() && hay.find(needle) != std::string::npos;
}

// The title and the site name are UTF-8 here, and the meta tag already says gbk because sendGbk
// converts the whole page afterwards.
std::string gbkHead(const std::string& title) {
    return "<!DOCTYPE html>\r\n<html><head><meta http-equiv=\"Content-Type\" "
           "content=\"text/html; charset=gbk\"><title>" +
           title +
           "_墨页书屋</title><style>body{font-family:sans-serif;max-width:760px;margin:auto}"
           "dt{font-weight:bold;margin-top:1em}#content{line-height:1.8}</style></head>\r\n"
           "<body>\r\n<div class=\"nav\"><a href=\"/gbk/\">墨页书屋</a></div>\r\n";
}

std::string utf8Head(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + title +
           " | 北窗小说</title></head>\n<body>\n<header><a href=\"/utf8/\">北窗小说</a></header>\n";
}

}  // namespace

// Routes are registered here so they exist before bind and run.
DemoSites::DemoSites(const std::string& dataDir) : catalogue_(dataDir) { routes(); }

int DemoSites::bind(const std::string& host, int port, std::string& error) {
    // Pages are made from memory in microseconds: handlers run on the I/O threads.
    server_.limits().workers = 0;
    // Returns the bound port, or -1 with error filled in.
    return server_.bind(host, port, error);
}

void DemoSites::run() { server_.run(); }

void DemoSites::stop() { server_.stop(); }

void DemoSites::routes() {
    // Index page linking both sites.
    server_.get("/", [](HttpRequest&, HttpResponse& res) {
        res.set(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>LumoPage demo sites</title>"
            "</head><body><p><a href=\"/gbk/\">墨页书屋 (GBK)</a></p>"
            "<p><a href=\"/utf8/\">北窗小说 (UTF-8)</a></p></body></html>",
            kUtf8Type);
    });

    // GBK site.
    server_.get("/gbk/", [this](HttpRequest&, HttpResponse& res) {
        std::string h = gbkHead("首页") + "<h1>墨页书屋</h1>\r\n<ul class=\"books\">\r\n";
        // Only GBK-site novels are listed; the chapter count is asked of catalogue_, not read from
        // the novel record.
        for (const auto& n : DemoCatalogue::novels()) {
            if (n.utf8Site) continue;
            h += "<li><a href=\"book/" + std::to_string(n.id) + "/\">" + n.titleUtf8 + "</a> " +
                 n.authorUtf8 + "（共" + std::to_string(catalogue_.chapterCount(n)) +
                 "章）</li>\r\n";
        }
        // accept-charset makes the browser send searchkey as GBK bytes, which search.php converts
        // back to UTF-8.
        h += "</ul>\r\n<form action=\"search.php\" method=\"get\" accept-charset=\"gbk\">"
             "<select name=\"searchtype\"><option value=\"name\">书名</option>"
             "<option value=\"author\">作者</option></select><input name=\"searchkey\">"
             "<input type=\"submit\" value=\"搜索\"></form>\r\n</body></html>\r\n";
        sendGbk(res, h);
    });
    // Shared by the book's "/" and "index.html" routes.
    auto gbkList = [this](HttpRequest& req, HttpResponse& res) {
        const DemoNovel* n = novelOf(req, false);
        if (!n) return notFound(res);
        std::string h = gbkHead(n->titleUtf8) + "<div class=\"info\"><h1>" + n->titleUtf8 +
                        "</h1><p>作者：" + n->authorUtf8 + "</p><p>" + n->introUtf8 +
                        "</p></div>\r\n<div id=\"list\"><dl>\r\n";
        std::string volume;
        int count = catalogue_.chapterCount(*n);
        for (int i = 1; i <= count; ++i) {
            DemoChapter c = catalogue_.chapter(*n, i);
            // A <dt> is written only when a chapter's non-empty volume differs from the last one
            // written. For volumes A, A, "", B, this writes A before chapter 1 and B before
            // chapter 4; an empty volume keeps the current heading.
            if (!c.volumeUtf8.empty() && c.volumeUtf8 != volume) {
                volume = c.volumeUtf8;
                h += "<dt>" + volume + "</dt>\r\n";
            }
            h += "<dd><a href=\"" + std::to_string(i) + ".html\">" + c.titleUtf8 + "</a></dd>\r\n";
        }
        h += "</dl></div>\r\n</body></html>\r\n";
        sendGbk(res, h);
    };
    server_.get(R"(/gbk/book/(\d+)/)", gbkList);
    server_.get(R"(/gbk/book/(\d+)/index\.html)", gbkList);
    server_.get(R"(/gbk/book/(\d+)/(\d+)\.html)", [this](HttpRequest& req, HttpResponse& res) {
        const DemoNovel* n = novelOf(req, false);
        // The chapter number is range-checked against 1..count before catalogue_.chapter is
        // called.
        int i = std::atoi(req.matches[2].c_str());
        if (!n || i < 1 || i > catalogue_.chapterCount(*n)) return notFound(res);
        DemoChapter c = catalogue_.chapter(*n, i);
        std::string body;
        // A chapter with images shows only the images, each linked relative to the chapter page
        // under img/, which the image route below serves.
        if (!c.images.empty()) {
            for (size_t k = 0; k < c.images.size(); ++k) {
                if (k) body += "<br /><br />";
                body += "<img src=\"img/" + c.images[k] + "\" alt=\"插图" + std::to_string(k + 1) +
                        "\" />";
            }
        } else {
            // Each paragraph is indented with four non-breaking spaces, and paragraphs are
            // separated by a double line break.
            bool first = true;
            for (const auto& p : paragraphs(c.textUtf8)) {
                if (!first) body += "<br /><br />";
                body += "&nbsp;&nbsp;&nbsp;&nbsp;" + p;
                first = false;
            }
        }
        std::string h = gbkHead(c.titleUtf8) + "<div class=\"bookname\"><h1>" + c.titleUtf8 +
                        "</h1></div>\r\n<div id=\"content\">" + body +
                        "</div>\r\n<div class=\"page\">";
        // Chapter 1 has no previous link and the last chapter has no next link; a chapter 1 of 3
        // shows only the contents and next links.
        if (i > 1) h += "<a href=\"" + std::to_string(i - 1) + ".html\">上一章</a> ";
        h += "<a href=\"./\">目录</a>";
        if (i < catalogue_.chapterCount(*n))
            h += " <a href=\"" + std::to_string(i + 1) + ".html\">下一章</a>";
        h += "</div>\r\n</body></html>\r\n";
        sendGbk(res, h);
    });
    server_.get(R"(/gbk/book/(\d+)/img/([a-z0-9-]+)\.(png|gif))",
                [](HttpRequest& req, HttpResponse& res) {
                    const DemoNovel* n = novelOf(req, false);
                    // The file name is rebuilt from the stem and extension captures so it can be
                    // compared with the names stored on chapters.
                    std::string name = req.matches[2] + "." + req.matches[3];
                    if (!n) return notFound(res);
                    for (const auto& c : n->chapters)
                        for (size_t k = 0; k < c.images.size(); ++k)
                            if (c.images[k] == name) {
                                // The disc colour cycles with the image's position in its chapter:
                                // k=3 gets the same colour as k=0. The extension alone decides PNG
                                // or GIF.
                                uint32_t colours[] = {0xF0C040, 0xE07030, 0x80C0F0};
                                uint32_t disc = colours[k % 3];
                                if (req.matches[3] == "png")
                                    res.set(makeDemoPng(160, 120, 0x203048, disc), "image/png");
                                else
                                    res.set(makeDemoGif(160, 120, 0x203048, disc), "image/gif");
                                return;
                            }
                    // No chapter of this novel names the image.
                    notFound(res);
                });
    server_.get("/gbk/search.php", [this](HttpRequest& req, HttpResponse& res) {
        // The key arrives as GBK bytes.
        std::string key = gbkToUtf8(req.param("searchkey"));
        // Any searchtype other than "author" searches titles.
        bool byAuthor = req.param("searchtype") == "author";
        std::string h = gbkHead("搜索") + "<p>搜索：" + htmlEscape(key) +
                        "</p>\r\n<table class=\"grid\"><tr><th>书名</th><th>作者</th><th>最新章节"
                        "</th></tr>\r\n";
        for (const auto& n : DemoCatalogue::novels()) {
            if (n.utf8Site || !contains(byAuthor ? n.authorUtf8 : n.titleUtf8, key)) continue;
            // The last column links to the newest chapter, numbered chapterCount.
            int last = catalogue_.chapterCount(n);
            std::string id = std::to_string(n.id);
            h += "<tr><td class=\"odd\"><a href=\"book/" + id + "/\">" + n.titleUtf8 +
                 "</a></td><td class=\"odd\">" + n.authorUtf8 +
                 "</td><td class=\"even\"><a href=\"book/" + id + "/" + std::to_string(last) +
                 ".html\">" + catalogue_.chapter(n, last).titleUtf8 + "</a></td></tr>\r\n";
        }
        h += "</table>\r\n</body></html>\r\n";
        sendGbk(res, h);
    });

    // UTF-8 site.
    server_.get("/utf8/", [this](HttpRequest&, HttpResponse& res) {
        std::string h = utf8Head("首页") + "<h1>北窗小说</h1>\n<ul>\n";
        for (const auto& n : DemoCatalogue::novels()) {
            if (!n.utf8Site) continue;
            h += "<li><a href=\"/utf8/books/" + std::to_string(n.id) + "/\">" + n.titleUtf8 +
                 "</a> " + n.authorUtf8 + "</li>\n";
        }
        // This form uses parameter names q and by, unlike the GBK site's searchkey and searchtype.
        h += "</ul>\n<form action=\"/utf8/search\"><select name=\"by\"><option value=\"title\">书名"
             "</option><option value=\"author\">作者</option></select><input name=\"q\">"
             "<button>搜索</button></form>\n</body></html>\n";
        res.set(h, kUtf8Type);
    });
    // Same volume-heading rule as gbkList, but with absolute links to chapter-N.html.
    auto utf8List = [this](HttpRequest& req, HttpResponse& res) {
        const DemoNovel* n = novelOf(req, true);
        if (!n) return notFound(res);
        std::string id = std::to_string(n->id);
        std::string h = utf8Head(n->titleUtf8) + "<section class=\"book\"><h1>" + n->titleUtf8 +
                        "</h1><p class=\"author\">" + n->authorUtf8 + " 著</p><p>" + n->introUtf8 +
                        "</p></section>\n<ul class=\"chapters\">\n";
        std::string volume;
        for (int i = 1; i <= catalogue_.chapterCount(*n); ++i) {
            DemoChapter c = catalogue_.chapter(*n, i);
            if (!c.volumeUtf8.empty() && c.volumeUtf8 != volume) {
                volume = c.volumeUtf8;
                h += "<li class=\"volume\">" + volume + "</li>\n";
            }
            h += "<li><a href=\"/utf8/books/" + id + "/chapter-" + std::to_string(i) +
                 ".html\" title=\"" + c.titleUtf8 + "\">" + c.titleUtf8 + "</a></li>\n";
        }
        h += "</ul>\n</body></html>\n";
        res.set(h, kUtf8Type);
    };
    server_.get(R"(/utf8/books/(\d+)/)", utf8List);
    server_.get(
        R"(/utf8/books/(\d+)/chapter-(\d+)\.html)", [this](HttpRequest& req, HttpResponse& res) {
            // Same range check as the GBK chapter page; paragraphs become <p> elements, and only a
            // previous link is shown.
            const DemoNovel* n = novelOf(req, true);
            int i = std::atoi(req.matches[2].c_str());
            if (!n || i < 1 || i > catalogue_.chapterCount(*n)) return notFound(res);
            DemoChapter c = catalogue_.chapter(*n, i);
            std::string h =
                utf8Head(c.titleUtf8) + "<article><h1>" + c.titleUtf8 + "</h1><div class=\"text\">";
            for (const auto& p : paragraphs(c.textUtf8)) h += "<p>" + p + "</p>";
            h += "</div>\n<nav>";
            if (i > 1) h += "<a href=\"chapter-" + std::to_string(i - 1) + ".html\">上一章</a> ";
            h += "<a href=\"./\">目录</a></nav></article>\n</body></html>\n";
            res.set(h, kUtf8Type);
        });
    server_.get("/utf8/search", [this](HttpRequest& req, HttpResponse& res) {
        std::string key = req.param("q");  // UTF-8 after percent decoding
        // Any value of "by" other than "author" searches titles.
        bool byAuthor = req.param("by") == "author";
        std::string h =
            utf8Head("搜索") + "<p>搜索：" + htmlEscape(key) + "</p>\n<ol class=\"hits\">";
        for (const auto& n : DemoCatalogue::novels()) {
            if (!n.utf8Site || !contains(byAuthor ? n.authorUtf8 : n.titleUtf8, key)) continue;
            int last = catalogue_.chapterCount(n);
            h += "<li><a href=\"/utf8/books/" + std::to_string(n.id) + "/\">" + n.titleUtf8 +
                 "</a> / <span>" + n.authorUtf8 + "</span> / <em>" +
                 catalogue_.chapter(n, last).titleUtf8 + "</em></li>\n";
        }
        h += "</ol>\n</body></html>\n";
        res.set(h, kUtf8Type);
    });

    // A bare "curl -X POST" (no Content-Length, no body) is welcome too, from this machine
    // only: the sites may listen on every address.
    server_.post("/admin/grow", [this](HttpRequest& req, HttpResponse& res) {
        // req.client is the socket peer, or the last X-Forwarded-For entry when the peer is listed
        // in trustedProxies, so a listed proxy running on this machine passes on the forwarded
        // address.
        if (!isLoopbackAddress(req.client)) {
            res.status = 403;
            return res.set("403 Forbidden: only from this machine\n", "text/plain");
        }
        // The reply reports whatever grow() returns.
        res.set("chapters " + std::to_string(catalogue_.grow()) + "\n", "text/plain");
    });
}

}  // namespace lumo
