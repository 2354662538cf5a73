/*
 * Checks makeepub, which packs a novel's shown chapters, volumes and pictures into an EPUB zip,
 * plus the markup helpers it uses. Written books are read back through EpubFile (libzip) and Xml
 * (libxml2 with XPath). Every XML entry is first checked to parse, then structure is compared node
 * by node. The fixture adds GBK rows and chapter files in a temporary program folder before each
 * export.
 */
#include "reading/epub.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>

#include "base/gbk.h"
#include "library/library.h"
#include "library_folder.h"
#include "reading/epubmarkup.h"

using namespace lumo;

namespace {

// The explicit length is needed because the bytes contain NULs, at which a plain C-string
// constructor would stop.
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR-rest-of-a-png", 25);

// An EPUB file opened with libzip: its entries in order and their bytes.
class EpubFile {
  public:
    // On an open error zip_ stays null and names stays empty. Names are kept in archive order, so
    // tests can check which entry comes first.
    explicit EpubFile(const std::string& path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip_) return;
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip_, 0); ++i)
            names.push_back(zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0));
    }
    ~EpubFile() {
        // zip_discard closes the archive without writing anything back.
        if (zip_) zip_discard(zip_);
    }
    bool open() const { return zip_ != nullptr; }
    bool has(const std::string& name) const {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Returns empty for a missing entry, an open failure or a short read, so an empty result
    // cannot tell these apart from an empty entry.
    std::string read(const std::string& name) const {
        zip_stat_t st;
        if (zip_stat(zip_, name.c_str(), 0, &st) != 0) return {};
        std::string out(st.size, '\0');
        zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
        if (!f) return {};
        const zip_int64_t n = zip_fread(f, out.data(), out.size());
        zip_fclose(f);
        return n == static_cast<zip_int64_t>(out.size()) ? out : std::string();
    }
    // The stat result is not checked; it is used only on index 0 after names was asserted
    // non-empty.
    zip_uint16_t method(zip_uint64_t index) const {
        zip_stat_t st;
        zip_stat_index(zip_, index, 0, &st);
        return st.comp_method;
    }

    std::vector<std::string> names;

  private:
    zip_t* zip_ = nullptr;
};

// An XML document parsed strictly (no network, no entities from outside); null when it is not
// well-formed.
class Xml {
  public:
    // The NOERROR and NOWARNING flags keep parse errors off the output; a failed parse leaves doc_
    // null, which ok() reports.
    explicit Xml(const std::string& text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "utf-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc) {}
    bool ok() const { return doc_ != nullptr; }

    // Text of each node the path finds (prefixes: x XHTML, o package, dc, n NCX, e epub, c
    // container).
    std::vector<std::string> all(const std::string& path) const {
        std::vector<std::string> out;
        if (!doc_) return out;
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
            xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
        const std::pair<const char*, const char*> ns[] = {
            {"x", "http://www.w3.org/1999/xhtml"},
            {"o", "http://www.idpf.org/2007/opf"},
            {"dc", "http://purl.org/dc/elements/1.1/"},
            {"n", "http://www.daisy.org/z3986/2005/ncx/"},
            {"e", "http://www.idpf.org/2007/ops"},
            {"c", "urn:oasis:names:tc:opendocument:xmlns:container"},
        };
        // XPath 1.0 has no default namespace, so even XHTML elements must be matched as x:…
        // through these prefixes.
        for (const auto& [prefix, uri] : ns)
            xmlXPathRegisterNs(ctx.get(), BAD_CAST prefix, BAD_CAST uri);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> res(
            xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx.get()), xmlXPathFreeObject);
        // A failed evaluation or a result that is no node set gives an empty list.
        if (!res || !res->nodesetval) return out;
        for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
            // For an attribute this is its value; for an element it is all its descendant text
            // joined, so a paragraph holding an <img> reads as its text alone.
            xmlChar* s = xmlNodeGetContent(res->nodesetval->nodeTab[i]);
            out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
            xmlFree(s);
        }
        return out;
    }
    // Any count other than one comes back as, for example, "0 nodes", so a failing comparison
    // shows how many matched.
    std::string one(const std::string& path) const {
        const auto v = all(path);
        return v.size() == 1 ? v[0] : std::to_string(v.size()).append(" nodes");
    }

  private:
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

using Strings = std::vector<std::string>;

class EpubTest : public test::LibraryFolderTest {
  protected:
    // The returned name and author are the GBK strings stored in the row, so they match what
    // makeepub reads.
    EpubNovel addNovel(const char* name, const char* author) {
        auto id = lib.appendNovel(typeId, g(name), g(author), "http://127.0.0.1/1/");
        EXPECT_TRUE(id);
        return {id.value_or(0), g(name), g(author), "http://127.0.0.1/1/"};
    }
    // withFile false leaves the chapter without a text file, for the never-fetched case.
    int addChapter(int bookid, const char* name, const char* volume, int paix,
                   const std::string& textUtf8 = {}, bool withFile = true) {
        const int z = addChapterRow(bookid, name, volume, paix);
        if (withFile) folder.write(chapterFile(bookid, z), g(textUtf8.c_str()));
        return z;
    }
    static std::string chapterFile(int bookid, int z) {
        return std::string("book/")
            .append(std::to_string(bookid))
            .append("/")
            .append(std::to_string(z))
            .append(".txt");
    }

    // Every XML file of the book parses.
    void expectWellFormed(const EpubFile& epub) {
        // Chosen by extension only: mimetype and the pictures are not XML and are skipped.
        for (const std::string& name : epub.names) {
            if (name.ends_with(".xhtml") || name.ends_with(".xml") || name.ends_with(".opf") ||
                name.ends_with(".ncx")) {
                EXPECT_TRUE(Xml(epub.read(name)).ok()) << name << "\n" << epub.read(name);
            }
        }
    }
};

}  // namespace

TEST_F(EpubTest, BookHoldsChaptersVolumesPicturesAndMetadata) {
    // "&" and "<" in the name test escaping in the metadata and both tables of contents.
    const EpubNovel novel = addNovel("灯下 & <书>", "作者甲");
    const std::string b = std::to_string(novel.bookid);
    const int c1 = addChapter(novel.bookid, "第一章", "第一卷", 1, "");  // text written below
    addChapter(novel.bookid, "第二章", "第一卷", 2, "　　第二章的正文。\n\n");
    addChapter(novel.bookid, "第三章", "", 3, "", false);  // never fetched: no file
    const int c4 = addChapter(novel.bookid, "第四章 <i>", "第二卷", 4,
                              "a < b && c\n]]> 结束\x01\x0b控制\n<script>alert(1)</script>\n");
    const int hidden = addChapter(novel.bookid, "隐藏", "第二卷", 5, "hidden");
    ASSERT_TRUE(lib.filterChapter(novel.bookid, hidden));

    // Pictures: a PNG, a BMP named .jpg, the PNG again, one of another novel, a link that leads
    // out of the novel's folder, and a tag to a missing file.
    const std::string pics =
        std::string("book/").append(b).append("/").append(std::to_string(c1)).append("/");
    folder.write(pics + "0.png", kPng);
    folder.write(pics + "1.jpg", "BM-a-bitmap");
    folder.write("book/999/1/0.png", kPng);
    folder.write("secret.png", kPng);
    // The link's target lies outside the novel's folder, and it must not enter the book although
    // the file exists.
    std::filesystem::create_symlink(folder.path("secret.png"), folder.path(pics + "2.png"));
    // Stored picture tags name "<bookid>\<chapter>\<n>.<ext>"; 7.png has no file, and the http
    // link is no stored tag.
    const std::string tags =
        std::string("<img src=\"").append(b).append("\\").append(std::to_string(c1)).append("\\");
    folder.write(chapterFile(novel.bookid, c1),
                 g((std::string("开头") + tags + "0.png\">中间\r\n" + tags + "1.jpg\">\r\n" + tags +
                    "0.png\">" + "<img src=\"999\\1\\0.png\">" + tags + "2.png\">" + tags +
                    "7.png\">尾\r\n<img src=\"http://example.org/x.png\">\r\n")
                       .c_str()));

    const std::string out = folder.path("out.epub");
    ASSERT_TRUE(makeepub(lib, novel, out));
    EpubFile epub(out);
    ASSERT_TRUE(epub.open());
    expectWellFormed(epub);

    // The type first, stored, and without extra fields: readable at a fixed offset.
    ASSERT_FALSE(epub.names.empty());
    EXPECT_EQ(epub.names[0], "mimetype");
    EXPECT_EQ(epub.method(0), ZIP_CM_STORE);
    EXPECT_EQ(epub.read("mimetype"), "application/epub+zip");
    // 58 = 30-byte local header + 8-byte "mimetype" + 20-byte content. Bytes 4–29 are copied from
    // the file itself, so only the signature and the name and content at offsets 30 and 38 are
    // checked; the content can only sit at 38 if the extra field is empty.
    EXPECT_EQ(folder.read("out.epub").substr(0, 58), std::string("PK\x03\x04", 4) +
                                                         folder.read("out.epub").substr(4, 26) +
                                                         "mimetypeapplication/epub+zip");

    const Xml container(epub.read("META-INF/container.xml"));
    EXPECT_EQ(container.one("//c:rootfile/@full-path"), "OEBPS/content.opf");

    const Xml opf(epub.read("OEBPS/content.opf"));
    EXPECT_EQ(opf.one("/o:package/@version"), "3.0");
    EXPECT_EQ(opf.one("//dc:title"), "灯下 & <书>");
    EXPECT_EQ(opf.one("//dc:creator"), "作者甲");
    EXPECT_EQ(opf.one("//dc:language"), "zh");
    // Only the identifier that unique-identifier points to is taken.
    EXPECT_EQ(opf.one("//dc:identifier[@id=/o:package/@unique-identifier]").substr(0, 9),
              "urn:uuid:");
    EXPECT_EQ(opf.all("//o:meta[@property='dcterms:modified']").size(), 1u);
    const Strings spine = opf.all("//o:itemref/@idref");
    // Title page first, then each volume page followed by its chapters; c3 has no volume and sits
    // between them, and the hidden chapter is absent.
    EXPECT_EQ(spine, (Strings{"title", "v1", "c1", "c2", "c3", "v2", "c4"}));
    // Every manifest item is in the container, and every file of the book is in the manifest.
    const Strings hrefs = opf.all("//o:item/@href");
    for (const std::string& h : hrefs) EXPECT_TRUE(epub.has(std::string("OEBPS/").append(h))) << h;
    for (const std::string& name : epub.names) {
        if (name == "mimetype" || name.starts_with("META-INF/") || name == "OEBPS/content.opf")
            continue;
        // substr(6) strips "OEBPS/" so the entry name matches a manifest href.
        EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), name.substr(6)), hrefs.end()) << name;
    }
    EXPECT_EQ(opf.one("//o:item[@properties='nav']/@href"), "nav.xhtml");
    EXPECT_EQ(opf.one("//o:item[@href='toc.ncx']/@media-type"), "application/x-dtbncx+xml");
    EXPECT_EQ(opf.one("//o:spine/@toc"), "ncx");

    // Pictures: the PNG once, the bitmap under its real type, nothing from outside the folder.
    EXPECT_EQ(opf.all("//o:item[starts-with(@href,'images/')]/@media-type"),
              (Strings{"image/png", "image/bmp"}));
    const Xml first(epub.read("OEBPS/c1.xhtml"));
    EXPECT_EQ(first.all("//x:img/@src"), (Strings{"images/p1.png", "images/p1.png"}));
    EXPECT_EQ(first.one("//x:object/@data"), "images/p2.bmp");
    EXPECT_EQ(first.one("//x:object/@type"), "image/bmp");
    EXPECT_EQ(epub.read("OEBPS/images/p1.png"), kPng);
    // Paragraph text omits <img> and <object> elements; the dropped tags leave no text, the bitmap
    // shows "[bmp]", and the http tag stays as text.
    EXPECT_EQ(first.all("//x:p"),
              (Strings{"开头中间", "[bmp]", "尾", "<img src=\"http://example.org/x.png\">"}));

    // Contents: volumes hold their chapters, in both tables.
    const Xml nav(epub.read("OEBPS/nav.xhtml"));
    // Top level: title, first volume, the volume-less third chapter, second volume.
    EXPECT_EQ(nav.all("//x:nav[@e:type='toc']/x:ol/x:li/x:a"),
              (Strings{"灯下 & <书>", "第一卷", "第三章", "第二卷"}));
    EXPECT_EQ(nav.all("//x:li[x:a='第一卷']/x:ol/x:li/x:a"), (Strings{"第一章", "第二章"}));
    EXPECT_EQ(nav.all("//x:li[x:a='第二卷']/x:ol/x:li/x:a/@href"), (Strings{"c4.xhtml"}));
    const Xml ncx(epub.read("OEBPS/toc.ncx"));
    EXPECT_EQ(ncx.all("/n:ncx/n:navMap/n:navPoint/n:navLabel/n:text"),
              (Strings{"灯下 & <书>", "第一卷", "第三章", "第二卷"}));
    EXPECT_EQ(ncx.all("//n:navPoint[n:navLabel/n:text='第一卷']/n:navPoint/n:content/@src"),
              (Strings{"c1.xhtml", "c2.xhtml"}));
    // playOrder runs 1 to 7 over all nav points in document order, one per spine item.
    EXPECT_EQ(ncx.all("//n:navPoint/@playOrder"), (Strings{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(ncx.one("//n:docAuthor/n:text"), "作者甲");

    // Chapter pages: title, and text that stays text.
    const Xml fourth(epub.read("OEBPS/c4.xhtml"));
    EXPECT_EQ(fourth.one("//x:title"), "第四章 <i>");
    EXPECT_EQ(fourth.one("//x:h1"), "第四章 <i>");
    // The two control characters are dropped, giving "]]> 结束控制", and the script stays text with no
    // script element created.
    EXPECT_EQ(fourth.all("//x:p"),
              (Strings{"a < b && c", "]]> 结束控制", "<script>alert(1)</script>"}));
    EXPECT_TRUE(fourth.all("//x:script").empty());
    // Leading ideographic spaces are kept, and the blank lines make no paragraph.
    EXPECT_EQ(Xml(epub.read("OEBPS/c2.xhtml")).all("//x:p"), (Strings{"　　第二章的正文。"}));
    const Xml blank(epub.read("OEBPS/c3.xhtml"));
    EXPECT_EQ(blank.one("//x:h1"), "第三章");
    // A chapter without a file still gets its page and heading, but no paragraphs.
    EXPECT_TRUE(blank.all("//x:p").empty());
    (void)c4;
}

TEST_F(EpubTest, NovelWithoutChaptersGivesABookWithItsTitlePage) {
    const EpubNovel novel = addNovel("空书", "");
    ASSERT_TRUE(makeepub(lib, novel, folder.path("empty.epub")));
    EpubFile epub(folder.path("empty.epub"));
    ASSERT_TRUE(epub.open());
    expectWellFormed(epub);
    const Xml opf(epub.read("OEBPS/content.opf"));
    EXPECT_EQ(opf.all("//o:itemref/@idref"), (Strings{"title"}));
    // An empty author leaves out dc:creator.
    EXPECT_TRUE(opf.all("//dc:creator").empty());
    EXPECT_EQ(Xml(epub.read("OEBPS/nav.xhtml")).all("//x:nav/x:ol/x:li/x:a"), (Strings{"空书"}));
    EXPECT_EQ(Xml(epub.read("OEBPS/title.xhtml")).one("//x:h1"), "空书");
}

TEST_F(EpubTest, NamelessChaptersAndVolumesStillGetLabels) {
    const EpubNovel novel = addNovel("书", "某");
    // The volume is only spaces and the second name only a control character and a space; the
    // expected table shows both chapters at top level labelled "1" and "2".
    addChapter(novel.bookid, "", "  ", 1, "", false);
    addChapter(novel.bookid, "\x01 ", "", 2, "x");
    ASSERT_TRUE(makeepub(lib, novel, folder.path("n.epub")));
    EpubFile epub(folder.path("n.epub"));
    expectWellFormed(epub);
    EXPECT_EQ(Xml(epub.read("OEBPS/nav.xhtml")).all("//x:nav/x:ol/x:li/x:a"),
              (Strings{"书", "1", "2"}));
}

TEST_F(EpubTest, FailuresLeaveTheOldFile) {
    const EpubNovel novel = addNovel("书", "某");
    addChapter(novel.bookid, "第一章", "", 1, "text");
    folder.write("old.epub", "old content");
    // A path in a folder that does not exist: no file appears.
    EXPECT_FALSE(makeepub(lib, novel, folder.path("missing/x.epub")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));
    lib.connectionend();
    EXPECT_FALSE(makeepub(lib, novel, folder.path("old.epub")));
    // The failed export leaves the old file's bytes as they were.
    EXPECT_EQ(folder.read("old.epub"), "old content");
    // Three entries means no temporary file was left beside old.epub.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path("")),
                            std::filesystem::directory_iterator{}),
              3);  // book, db, old.epub: no temporary left behind
}

TEST(EpubMarkup, TextIsEscapedAndForbiddenCharactersDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"a<b>&\"c", "a&lt;b&gt;&amp;&quot;c"},
        {"]]>", "]]&gt;"},
        {std::string("x\0y\x01\x08\x0b\x0c\x1f\x7fz", 10), "xy\x7fz"},
        {"tab\tok\r\n", "tab\tok\r\n"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFE, U+FFFF gone
        {"\xC0\xAF\xED\xA0\x80\xFF\xE4\xB8", ""},                  // invalid UTF-8 gone
        {"中文\xF0\x9F\x98\x80", "中文\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(xmlText(in), out) << in;
    // xmlLabel drops control characters and trims surrounding whitespace.
    EXPECT_EQ(xmlLabel(" \x02 名 \t"), "名");
}

TEST(EpubMarkup, OnlyStoredPictureTagsBecomePictures) {
    std::vector<std::string> seen;
    const PictureMarkup picture = [&](const PictureTag& t) {
        seen.push_back(std::to_string(t.bookid) + "|" + std::to_string(t.zhangjieid) + "|" +
                       std::to_string(t.n) + t.ext);
        return t.n == 9 ? std::string() : std::string("<img/>");
    };
    // The callback gets book, chapter, number and a lower-cased extension with its dot, and
    // forward slashes work too. A non-numeric name, "..", a space before ">" or an 11-digit number
    // make the tag plain escaped text. An empty callback result drops the tag, and a line left
    // empty, like a blank one, makes no paragraph.
    EXPECT_EQ(chapterParagraphs("a<img src=\"1\\2\\3.PNG\">b\r\n\r\n"
                                "<img src=\"1/2/9.jpg\">\n"
                                "<img src=\"1\\2\\x.png\"><img src=\"..\\2\\3.png\">"
                                "<img src=\"1\\2\\3.png\" >"
                                "<img src=\"1\\2\\12345678901.png\">\n",
                                picture),
              "<p>a<img/>b</p>\n"
              "<p>&lt;img src=&quot;1\\2\\x.png&quot;&gt;&lt;img src=&quot;..\\2\\3.png&quot;&gt;"
              "&lt;img src=&quot;1\\2\\3.png&quot; &gt;"
              "&lt;img src=&quot;1\\2\\12345678901.png&quot;&gt;</p>\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"1|2|3.png", "1|2|9.jpg"}));
}

TEST(EpubFileName, EndsInEpub) {
    // ".epub" in any case is kept; ".txt" in any case is replaced; anything else gets ".epub"
    // appended.
    const std::pair<std::string, std::string> cases[] = {
        {"a.epub", "a.epub"}, {"a.EPUB", "a.EPUB"},  {"a.txt", "a.epub"}, {"a.TXT", "a.epub"},
        {"a", "a.epub"},      {"a.ep", "a.ep.epub"}, {"", ".epub"},       {"epub", "epub.epub"},
    };
    for (const auto& [chosen, name] : cases) EXPECT_EQ(epubFileName(chosen), name) << chosen;
}
