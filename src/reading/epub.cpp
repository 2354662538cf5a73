/*
 * Writes one novel as an EPUB 3 file that also carries an NCX contents. makeepub gets the chapter
 * rows from the library, adds the fixed parts, a title page, one page at each change of volume
 * name and one page per chapter, then the pictures, the contents and the package file. Pictures
 * turns each picture tag into a checked file inside the novel's folder and numbers it, and Archive
 * collects the entries and replaces the target only when close succeeds. The picture list fills
 * while chapterParagraphs calls the markup callback, so the pictures can only be added after the
 * chapter loop. Every manifest, spine and contents entry is built from one Entry list.
 */
#include "reading/epub.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/gbk.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "reading/epubmarkup.h"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// A picture bigger than this is no chapter picture; more than the total makes no e-book.
constexpr std::uintmax_t kMaxPictureBytes = 32u << 20;
// Example: with 1010 MiB of pictures already taken, a 20 MiB picture would bring the total to 1030
// MiB, so it is refused, while a smaller picture after it may still fit.
constexpr std::uintmax_t kMaxPicturesBytes = 1024u << 20;

struct MediaKind {
    const char* type;
    const char* ext;
    // Core pictures are stored without compression and shown with img; the others are deflated and
    // wrapped in an object element with a text fallback.
    bool core;  // a type every EPUB reader shows; others get a text fallback
};

// The kind of a picture from its first bytes, whatever its file is called.
std::optional<MediaKind> sniff(std::string_view h) {
    if (h.starts_with("\xFF\xD8\xFF")) return MediaKind{"image/jpeg", ".jpg", true};
    if (h.starts_with("\x89PNG\r\n\x1A\n")) return MediaKind{"image/png", ".png", true};
    if (h.starts_with("GIF87a") || h.starts_with("GIF89a"))
        return MediaKind{"image/gif", ".gif", true};
    if (h.starts_with("RIFF") && h.substr(8, 4) == "WEBP")
        return MediaKind{"image/webp", ".webp", false};
    if (h.starts_with("BM")) return MediaKind{"image/bmp", ".bmp", false};
    if (h.starts_with(std::string_view("II*\0", 4)) || h.starts_with(std::string_view("MM\0*", 4)))
        return MediaKind{"image/tiff", ".tif", false};
    return std::nullopt;
}

struct Picture {
    // For example "images/p1.jpg"; the number is the picture's place in the list, counting from 1.
    std::string href;  // below OEBPS/
    // The canonical path the archive reads the bytes from when it closes.
    std::string source;
    std::uintmax_t size = 0;
    MediaKind kind{};
};

// The pictures the chapters show: only regular files that really lie in the novel's folder
// (a link leading out of it is refused), each stored once however often it is shown.
class Pictures {
  public:
    explicit Pictures(int bookid) : bookid_(bookid) {
        std::error_code ec;
        // Links are resolved, so later checks compare real locations. If this fails the folder
        // stays empty, and find refuses every tag.
        folder_ = fs::canonical(novelFolder(bookid), ec);
        if (ec) folder_.clear();
    }

    // A refused tag gives an empty string, so the picture simply does not appear in the chapter.
    // The fallback text skips the dot of the extension: ".webp" gives "[webp]".
    std::string markup(const PictureTag& tag) {
        const Picture* p = find(tag);
        if (!p) return {};
        std::string out;
        if (p->kind.core) {
            out.append("<img src=\"").append(p->href).append("\" alt=\"\"/>");
        } else {
            out.append("<object data=\"").append(p->href).append("\" type=\"");
            out.append(p->kind.type).append("\">[").append(p->kind.ext + 1).append("]</object>");
        }
        return out;
    }

    const std::vector<Picture>& all() const { return list_; }

  private:
    const Picture* find(const PictureTag& tag) {
        // A tag naming another novel is refused.
        if (tag.bookid != bookid_ || folder_.empty()) return nullptr;
        const std::string path =
            chapterPictureFolder(bookid_, tag.zhangjieid) + "/" + std::to_string(tag.n) + tag.ext;
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        if (ec) return nullptr;
        // Paths are compared component by component: the folder must be a whole prefix of the
        // file's path, and the path must go on past it. "<folder>/5" does not pass for
        // "<folder>/50/x.jpg", and the folder itself does not pass either.
        const auto [a, b] = std::mismatch(folder_.begin(), folder_.end(), real.begin(), real.end());
        if (a != folder_.end() || b == real.end()) return nullptr;  // outside the novel's folder
        // The cache is keyed by the real path, so one file shown by several tags is stored once;
        // an empty entry records an earlier refusal.
        if (auto it = byPath_.find(real.string()); it != byPath_.end())
            return it->second ? &list_[*it->second] : nullptr;
        // The entry is made before the checks below, so each refusal from here on is remembered.
        // The reference stays valid because inserting into a std::map moves no element.
        std::optional<size_t>& slot = byPath_[real.string()];
        if (!fs::is_regular_file(real, ec)) return nullptr;
        const std::uintmax_t size = fs::file_size(real, ec);
        if (ec || size > kMaxPictureBytes || total_ + size > kMaxPicturesBytes) return nullptr;
        std::string head(16, '\0');
        std::ifstream in(real, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // A file shorter than 16 bytes leaves only the bytes actually read for sniff.
        head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        const auto kind = sniff(head);
        if (!kind) return nullptr;
        total_ += size;
        // list_.size() before the push is the index the new picture gets.
        slot = list_.size();
        list_.push_back(
            {std::string("images/p").append(std::to_string(list_.size() + 1)).append(kind->ext),
             real.string(), size, *kind});
        return &list_.back();
    }

    int bookid_;
    fs::path folder_;
    std::uintmax_t total_ = 0;
    std::vector<Picture> list_;
    std::map<std::string, std::optional<size_t>> byPath_;
};

// The zip container. libzip writes it to a temporary file beside the target and renames it
// into place when it closes, so a failed export leaves what was there before.
class Archive {
  public:
    explicit Archive(const std::string& path) {
        int error = 0;
        // If the open fails, zip_ stays null: ok is false, every add does nothing and close
        // returns false.
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    ~Archive() {
        // An archive that was never closed successfully is discarded, so nothing is written at the
        // path.
        if (zip_) zip_discard(zip_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The bytes must stay until close: they are kept here.
    void add(const std::string& name, std::string bytes, bool compress = true) {
        if (!ok()) return;
        // A deque keeps the strings already stored at the same addresses as it grows, which a
        // vector would not. The buffer source is made with freep 0, so libzip neither copies nor
        // frees the bytes.
        const std::string& kept = data_.emplace_back(std::move(bytes));
        zip_source_t* src = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
        place(name, src, compress);
    }
    void addFile(const std::string& name, const std::string& source, std::uintmax_t size,
                 bool compress) {
        if (!ok()) return;
        zip_source_t* src =
            zip_source_file(zip_, source.c_str(), 0, static_cast<zip_int64_t>(size));
        place(name, src, compress);
    }

    bool ok() const { return zip_ && !failed_; }

    bool close() {
        if (!ok()) return false;
        // On failure zip_ stays set, so the destructor discards the archive.
        if (zip_close(zip_) != 0) return false;
        zip_ = nullptr;
        return true;
    }

  private:
    // A failure here sets failed_; every later add is then skipped and close returns false.
    void place(const std::string& name, zip_source_t* src, bool compress) {
        if (!src) {
            failed_ = true;
            return;
        }
        const zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add did not accept still belongs to the caller, so it is
            // freed here.
            zip_source_free(src);
            failed_ = true;
            return;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // Fast deflate: chapter text shrinks nearly as far as with the default level.
        if (zip_set_file_compression(zip_, i, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     compress ? 1 : 0) != 0)
            failed_ = true;
    }

    zip_t* zip_ = nullptr;
    bool failed_ = false;
    std::deque<std::string> data_;
};

// An identifier that stays the same for the same novel, so readers take a new export as a new
// edition of the book rather than another book.
std::string identifier(const EpubNovel& novel) {
    // 64-bit FNV-1a over the address, name and author, each followed by 0xFF, so that the field
    // boundaries count: "ab"+"c" and "a"+"bc" hash differently. The two seeds are the usual offset
    // basis and the same value with its halves swapped, which gives 128 bits.
    auto fnv = [&](std::uint64_t h) {
        for (const std::string* s : {&novel.muluurl, &novel.bookname, &novel.authorname}) {
            for (unsigned char c : *s) h = (h ^ c) * 0x100000001b3ULL;
            h = (h ^ 0xFF) * 0x100000001b3ULL;
        }
        return h;
    };
    const std::uint64_t a = fnv(0xcbf29ce484222325ULL), b = fnv(0x84222325cbf29ce4ULL);
    char buf[64];
    // The third group starts with 8 and the top bits of the fourth group are set to 10, so the
    // string has the layout of a version 8 UUID.
    std::snprintf(buf, sizeof buf, "urn:uuid:%08x-%04x-8%03x-%04x-%012llx",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                  static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

// UTC time to the second with a trailing Z, the form the dcterms:modified property uses.
std::string modifiedNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// GBK text of the library as a label: XML-safe UTF-8, trimmed, `fallback` when nothing is left.
std::string label(const std::string& gbk, const std::string& fallback) {
    std::string l = xmlLabel(gbkToUtf8(gbk));
    // The fallback goes through xmlText as well, so the book id and chapter number fallbacks come
    // out in the same form as real names.
    return xmlText(l.empty() ? fallback : l);
}

// Every XHTML page shares this header and the stylesheet link; the title and body are put in as
// they are, so they must already be escaped.
std::string page(const std::string& title, const std::string& body) {
    std::string out(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\""
        " xml:lang=\"zh\" lang=\"zh\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>");
    out.append(title).append(
        "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n"
        "<body>\n");
    out.append(body).append("</body>\n</html>\n");
    return out;
}

// Points the reader to OEBPS/content.opf, which makeepub adds last.
constexpr const char* kContainer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n";

constexpr const char* kStyle =
    "body { margin: 0 4%; line-height: 1.7; }\n"
    "h1 { font-size: 1.4em; text-align: center; margin: 1em 0 1.2em; }\n"
    "p { margin: 0.35em 0; }\n"
    "section.titlepage h1 { font-size: 2em; margin-top: 30%; }\n"
    "section.titlepage p, section.volume h1 { text-align: center; }\n"
    "section.volume h1 { margin-top: 30%; }\n"
    "img, object { max-width: 100%; }\n";

// One page of the book in reading order; volumes hold their chapters in the contents.
struct Entry {
    std::string id;     // manifest id, also the file name without ".xhtml"
    std::string label;  // XML-escaped
    int parent = -1;    // the volume entry a chapter belongs to
};

// Builds the nav list and the NCX navPoints in one pass, with playOrder counting from 1. For
// title, v1, c1 (volume v1), c2 (volume v1), c3 (no volume): v1 leaves its li and navPoint open,
// c1 opens "<ol>", and c2 closes "</ol></li>" and v1's navPoint; title and c3 close at once.
void appendNav(std::string& nav, std::string& ncx, const std::vector<Entry>& entries) {
    int playOrder = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const bool first = e.parent >= 0 && (i == 0 || entries[i - 1].parent != e.parent);
        if (first) {
            nav.append("<ol>\n");
        }
        const std::string href = e.id + ".xhtml";
        nav.append("<li><a href=\"").append(href).append("\">").append(e.label).append("</a>");
        ncx.append("<navPoint id=\"n").append(e.id).append("\" playOrder=\"");
        ncx.append(std::to_string(++playOrder)).append("\"><navLabel><text>").append(e.label);
        ncx.append("</text></navLabel><content src=\"").append(href).append("\"/>");
        // A volume counts as one only when the next entry belongs to it. makeepub always pushes a
        // volume directly before its first chapter, so a volume is never left without chapters.
        const bool isVolume = i + 1 < entries.size() && entries[i + 1].parent == int(i);
        if (!isVolume) {
            nav.append("</li>\n");
            ncx.append("</navPoint>\n");
        } else {
            nav.append("\n");
            ncx.append("\n");
        }
        const bool last =
            e.parent >= 0 && (i + 1 == entries.size() || entries[i + 1].parent != e.parent);
        if (last) {
            nav.append("</ol></li>\n");
            ncx.append("</navPoint>\n");
        }
    }
}

}  // namespace

// The check ignores letter case: "a.Epub" is kept, "book.TXT" becomes "book.epub" and "book"
// becomes "book.epub".
std::string epubFileName(const std::string& chosen) {
    auto endsWith = [&](std::string_view ext) {
        if (chosen.size() < ext.size()) return false;
        for (size_t i = 0; i < ext.size(); ++i) {
            char c = chosen[chosen.size() - ext.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != ext[i]) return false;
        }
        return true;
    };
    if (endsWith(".epub")) return chosen;
    if (endsWith(".txt")) return chosen.substr(0, chosen.size() - 4) + ".epub";
    return chosen + ".epub";
}

bool makeepub(Library& library, const EpubNovel& novel, const std::string& path) {
    const auto rows = library.chaptersForExport(novel.bookid);
    // The query runs before the archive is opened, so when it fails an existing file at the path
    // is left as it was.
    if (!rows) return false;

    Archive zip(path);
    // The container's first entry, uncompressed, so that its type can be read at a fixed place.
    zip.add("mimetype", "application/epub+zip", false);
    zip.add("META-INF/container.xml", kContainer);
    zip.add("OEBPS/style.css", kStyle);

    // A novel without a usable name is titled by its id. An empty author is left out of the title
    // page, the NCX and the package file.
    const std::string title = label(novel.bookname, std::to_string(novel.bookid));
    const std::string author = label(novel.authorname, "");
    std::vector<Entry> entries;
    {
        std::string body("<section class=\"titlepage\" epub:type=\"titlepage\">\n<h1>");
        body.append(title).append("</h1>\n");
        if (!author.empty()) body.append("<p>").append(author).append("</p>\n");
        body.append("</section>\n");
        zip.add("OEBPS/title.xhtml", page(title, body));
        entries.push_back({"title", title, -1});
    }

    Pictures pictures(novel.bookid);
    const PictureMarkup picture = [&](const PictureTag& tag) { return pictures.markup(tag); };
    std::string lastVolume;
    // volume is the index in entries of the current volume page, or -1; volumes and chapters
    // number the v and c page ids.
    int volume = -1, volumes = 0, chapters = 0;
    for (const ExportRow& row : *rows) {
        const std::string volumeName = label(row.fenjuanname, "");
        if (volumeName.empty()) {
            // A chapter without a volume name goes at the top level of the contents.
            volume = -1;
        } else if (volume < 0 || volumeName != lastVolume) {
            const std::string id = std::string("v").append(std::to_string(++volumes));
            std::string body("<section class=\"volume\" epub:type=\"part\">\n<h1>");
            body.append(volumeName).append("</h1>\n</section>\n");
            zip.add(std::string("OEBPS/").append(id).append(".xhtml"), page(volumeName, body));
            volume = static_cast<int>(entries.size());
            entries.push_back({id, volumeName, -1});
        }
        lastVolume = volumeName;

        const std::string id = std::string("c").append(std::to_string(++chapters));
        // A chapter without a usable name is titled by its number in the export.
        const std::string name = label(row.zhangjiename, std::to_string(chapters));
        std::string body("<section epub:type=\"chapter\">\n<h1>");
        body.append(name).append("</h1>\n");
        // Chapter text is GBK and is turned into UTF-8 first; picture tags in it are turned into
        // markup through the Pictures callback.
        body.append(
            chapterParagraphs(gbkToUtf8(readChapterText(novel.bookid, row.zhangjieid)), picture));
        body.append("</section>\n");
        zip.add(std::string("OEBPS/").append(id).append(".xhtml"), page(name, body));
        entries.push_back({id, name, volume});
    }
    // Core pictures are stored as they are, since JPEG, PNG and GIF are already compressed; the
    // others are deflated.
    for (const Picture& p : pictures.all())
        zip.addFile(std::string("OEBPS/").append(p.href), p.source, p.size, !p.kind.core);

    const std::string uid = identifier(novel);
    std::string nav =
        page(title, "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n@</ol>\n</nav>\n");
    std::string ncx(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh\">\n"
        "<head>\n<meta name=\"dtb:uid\" content=\"");
    ncx.append(uid).append("\"/>\n<meta name=\"dtb:depth\" content=\"");
    // The depth is 2 when any volume groups chapters, otherwise 1.
    ncx.append(volumes ? "2" : "1")
        .append(
            "\"/>\n<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
            "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>");
    ncx.append(title).append("</text></docTitle>\n");
    if (!author.empty())
        ncx.append("<docAuthor><text>").append(author).append("</text></docAuthor>\n");
    ncx.append("<navMap>\n");
    std::string navItems;
    appendNav(navItems, ncx, entries);
    ncx.append("</navMap>\n</ncx>\n");
    nav.replace(nav.find('@'), 1, navItems);
    zip.add("OEBPS/nav.xhtml", std::move(nav));
    zip.add("OEBPS/toc.ncx", std::move(ncx));

    std::string opf(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"uid\" xml:lang=\"zh\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:identifier id=\"uid\">");
    opf.append(uid).append("</dc:identifier>\n<dc:title>").append(title).append("</dc:title>\n");
    if (!author.empty()) opf.append("<dc:creator>").append(author).append("</dc:creator>\n");
    opf.append("<dc:language>zh</dc:language>\n<meta property=\"dcterms:modified\">");
    opf.append(modifiedNow()).append("</meta>\n</metadata>\n<manifest>\n");
    opf.append(
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n");
    // Pages are listed first, then pictures. The picture ids p1, p2 and so on follow the list
    // order, as their file names do, and do not clash with the title, v and c ids.
    for (const Entry& e : entries)
        opf.append("<item id=\"")
            .append(e.id)
            .append("\" href=\"")
            .append(e.id)
            .append(".xhtml\" media-type=\"application/xhtml+xml\"/>\n");
    for (size_t i = 0; i < pictures.all().size(); ++i) {
        const Picture& p = pictures.all()[i];
        opf.append("<item id=\"p").append(std::to_string(i + 1)).append("\" href=\"");
        opf.append(p.href).append("\" media-type=\"").append(p.kind.type).append("\"/>\n");
    }
    opf.append("</manifest>\n<spine toc=\"ncx\">\n");
    // The reading order is the order of entries: the title page, then volume and chapter pages as
    // the rows come.
    for (const Entry& e : entries) opf.append("<itemref idref=\"").append(e.id).append("\"/>\n");
    opf.append("</spine>\n</package>\n");
    zip.add("OEBPS/content.opf", std::move(opf));

    // The result is false when any add failed or the archive could not be written; in that case
    // the file already at the path stays as it was.
    return zip.close();
}

}  // namespace lumo
