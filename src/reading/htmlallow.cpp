/*
 * Turns a chapter's HTML into markup limited to a fixed set of tags, in one left-to-right pass of
 * Filter. Text characters are escaped, listed container and void tags are rewritten bare in lower
 * case, and img is rebuilt from checked attributes. Elements of the Gone kind are skipped up to
 * their end tag, and unlisted tags vanish while their content stays. A stack of written containers
 * closes end tags in nesting order and closes whatever is still open at the end.
 * allowChapterMarkup runs a fresh Filter for each call.
 */
#include "reading/htmlallow.h"

#include <array>
#include <optional>
#include <vector>

#include "base/text.h"

namespace lumo {

namespace {

// Container tags are written bare and tracked for closing. Void tags are written bare with no end
// tag. Picture tags are rebuilt from checked attributes. Gone drops the element with all of its
// content.
enum class Kind { Container, Void, Picture, Gone };

struct KnownTag {
    std::string_view name;
    Kind kind;
};

// Tags not listed here are left out and their content stays.
constexpr std::array kKnownTags = {
    KnownTag{"p", Kind::Container},      KnownTag{"b", Kind::Container},
    KnownTag{"strong", Kind::Container}, KnownTag{"i", Kind::Container},
    KnownTag{"em", Kind::Container},     KnownTag{"u", Kind::Container},
    KnownTag{"s", Kind::Container},      KnownTag{"sub", Kind::Container},
    KnownTag{"sup", Kind::Container},    KnownTag{"span", Kind::Container},
    KnownTag{"div", Kind::Container},    KnownTag{"blockquote", Kind::Container},
    KnownTag{"h1", Kind::Container},     KnownTag{"h2", Kind::Container},
    KnownTag{"h3", Kind::Container},     KnownTag{"h4", Kind::Container},
    KnownTag{"h5", Kind::Container},     KnownTag{"h6", Kind::Container},
    KnownTag{"ul", Kind::Container},     KnownTag{"ol", Kind::Container},
    KnownTag{"li", Kind::Container},     KnownTag{"br", Kind::Void},
    KnownTag{"hr", Kind::Void},          KnownTag{"img", Kind::Picture},
    KnownTag{"script", Kind::Gone},      KnownTag{"style", Kind::Gone},
    KnownTag{"title", Kind::Gone},       KnownTag{"textarea", Kind::Gone},
    KnownTag{"xmp", Kind::Gone},         KnownTag{"iframe", Kind::Gone},
    KnownTag{"noembed", Kind::Gone},     KnownTag{"noframes", Kind::Gone},
    KnownTag{"noscript", Kind::Gone},    KnownTag{"template", Kind::Gone},
    KnownTag{"object", Kind::Gone},      KnownTag{"applet", Kind::Gone},
    KnownTag{"svg", Kind::Gone},         KnownTag{"math", Kind::Gone},
    KnownTag{"select", Kind::Gone},      KnownTag{"head", Kind::Gone},
};

// Deeper nesting than this is left out; the page needs none of it.
constexpr std::size_t kMaxDepth = 64;
// This is longer than any listed name, so a longer name is taken as unknown without scanning the
// table.
constexpr std::size_t kMaxNameLength = 16;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A linear, case-blind lookup. The returned entry's name is the lower-case spelling that gets
// written, and its address indexes searches_.
const KnownTag* known(std::string_view name) {
    for (const KnownTag& t : kKnownTags)
        if (equalsNoCase(t.name, name)) return &t;
    return nullptr;
}

// Length of the character reference that starts at s[p] ("&"): &name; &#digits; &#xhex;.
// 0 when none does.
std::size_t referenceAt(std::string_view s, std::size_t p) {
    // A numeric reference takes at most eight digits, and a named one a letter plus at most 31
    // more letters or digits. A longer run then meets no ';' and gives 0, so "&#123456789;" is no
    // reference.
    std::size_t q = p + 1;
    const auto run = [&](bool (*ok)(char), std::size_t most) {
        const std::size_t start = q;
        while (q < s.size() && q - start < most && ok(s[q])) ++q;
        return q - start;
    };
    if (q < s.size() && s[q] == '#') {
        ++q;
        std::size_t digits = 0;
        if (q < s.size() && (s[q] == 'x' || s[q] == 'X')) {
            ++q;
            digits = run(isHex, 8);
        } else {
            digits = run(isDigit, 8);
        }
        if (digits == 0) return 0;
    } else {
        if (q >= s.size() || !isAlpha(s[q])) return 0;
        run(isAlnum, 32);
    }
    return q < s.size() && s[q] == ';' ? q + 1 - p : 0;
}

// The reference at s[p] as the one ASCII character it stands for; nullopt for any other
// reference (a picture address holds nothing else).
std::optional<char> asciiReference(std::string_view ref) {
    // Only these five names resolve. Any other name, such as &nbsp;, fails the '#' check below.
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    for (const auto& [name, c] : kNamed)
        if (ref == name) return c;
    if (ref.size() < 4 || ref[1] != '#') return std::nullopt;
    const bool hex = ref[2] == 'x' || ref[2] == 'X';
    long value = 0;
    // referenceAt has already checked the digits, so each one is valid in its base. The value
    // stops at 0x80: "&#65;" gives 'A', and "&#0;" gives NUL, which pictureAddress then refuses as
    // a control.
    for (std::size_t i = hex ? 3 : 2; i + 1 < ref.size(); ++i) {
        const char c = ref[i];
        const int d = isDigit(c) ? c - '0' : lower(c) - 'a' + 10;
        value = value * (hex ? 16 : 10) + d;
        if (value >= 0x80) return std::nullopt;
    }
    return static_cast<char>(value);
}

// An attribute value with its references resolved; nullopt when it holds one that is no
// ASCII character.
std::optional<std::string> plainAddress(std::string_view v) {
    std::string out;
    for (std::size_t p = 0; p < v.size(); ++p) {
        if (v[p] != '&') {
            out += v[p];
            continue;
        }
        const std::size_t len = referenceAt(v, p);
        // A '&' that starts no reference stands for itself.
        if (len == 0) {
            out += '&';
            continue;
        }
        const std::optional<char> c = asciiReference(v.substr(p, len));
        if (!c) return std::nullopt;
        out += *c;
        // Skips the rest of the reference; the loop's step then moves past its ';'.
        p += len - 1;
    }
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// A picture of the novel's own folder, in the form stored pictures take.
bool ownPicture(std::string_view a, int bookid) {
    if (bookid <= 0) return false;
    const std::string book = std::to_string(bookid);
    // The bookid must be followed by a separator, so bookid 12 does not match an address that
    // starts with "123\".
    if (a.substr(0, book.size()) != book) return false;
    std::size_t p = book.size();
    const auto sep = [&] { return p < a.size() && (a[p] == '\\' || a[p] == '/') && ++p; };
    const auto digits = [&](std::size_t most) {
        const std::size_t start = p;
        while (p < a.size() && isDigit(a[p]) && p - start < most) ++p;
        // Each number is one to nine digits, and a tenth digit fails it.
        return p > start && !(p < a.size() && isDigit(a[p]));
    };
    if (!sep() || !digits(9) || !sep() || !digits(9) || p >= a.size() || a[p] != '.') return false;
    const std::size_t ext = ++p;
    while (p < a.size() && isAlnum(a[p])) ++p;
    // The extension is one to four letters or digits and must end the address. With bookid 12,
    // "12/345/6.jpg" passes, and "12/345/6.jpg?x" fails.
    return p == a.size() && p - ext >= 1 && p - ext <= 4;
}

// Where a picture may come from: the web, or the novel's own folder.
std::optional<std::string> pictureAddress(std::string_view raw, int bookid) {
    // References are resolved before any check, so an encoded scheme or control character is
    // judged as the character it stands for.
    std::optional<std::string> a = plainAddress(raw);
    if (!a) return std::nullopt;
    std::size_t b = 0, e = a->size();
    while (b < e && isSpace((*a)[b])) ++b;
    while (e > b && isSpace((*a)[e - 1])) --e;
    std::string address = a->substr(b, e - b);
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    // The scheme alone is not enough: at least one character must follow it.
    const bool web = (startsWithNoCase(address, "http://") && address.size() > 7) ||
                     (startsWithNoCase(address, "https://") && address.size() > 8);
    if (!web && !ownPicture(address, bookid)) return std::nullopt;
    return address;
}

struct Attribute {
    std::string_view name;
    std::string_view value;
};

// One pass over one chapter. s_ is read left to right and out_ receives the result. open_ holds
// the containers written and not yet closed, and textOnly_ turns every later '<' into text.
// searches_ keeps each Gone tag's end-tag search, so repeated elements do not rescan.
class Filter {
  public:
    Filter(std::string_view text, int bookid) : s_(text), bookid_(bookid) {
        if (s_.size() > kMaxShownChapter) {
            std::size_t cut = kMaxShownChapter;
            // Not inside a double-byte character.
            std::size_t p = 0;
            while (p < cut) p += static_cast<unsigned char>(s_[p]) >= 0x81 ? 2 : 1;
            if (p > cut) cut = p - 2;
            s_ = s_.substr(0, cut);
        }
        out_.reserve(s_.size() + s_.size() / 8);
    }

    std::string run() {
        std::size_t p = 0;
        while (p < s_.size()) {
            // After a tag that never ends, every '<' is written as text.
            if (s_[p] == '<' && !textOnly_) {
                p = markup(p);
            } else {
                p = textChar(p, false);
            }
        }
        while (!open_.empty()) closeTop();
        return std::move(out_);
    }

  private:
    // One character of text at p, written as text; returns where the next starts.
    std::size_t textChar(std::size_t p, bool quoted) { return textChar(s_, p, quoted, out_); }

    static std::size_t textChar(std::string_view s, std::size_t p, bool quoted, std::string& out) {
        const char c = s[p];
        // A complete character reference is kept as written, and a bare '&' is escaped.
        if (c == '&') {
            const std::size_t len = referenceAt(s, p);
            if (len == 0) {
                out += "&amp;";
                return p + 1;
            }
            out.append(s, p, len);
            return p + len;
        }
        if (c == '<' || c == '>' || (quoted && c == '"')) {
            out += markupEntity(c);
        } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\r' || c == '\n') {
            out += c;
        }
        return p + 1;
    }

    static void appendText(std::string_view v, std::string& out) {
        // Attribute values are written with quoted set, so a '"' inside them cannot end the
        // attribute early.
        for (std::size_t p = 0; p < v.size();) p = textChar(v, p, true, out);
    }

    // Markup at p ("<"): written as it may be shown, or left out; returns where the text goes
    // on. A "<" that starts no markup is text.
    std::size_t markup(std::size_t p) {
        const std::size_t n = s_.size();
        if (p + 1 < n && (s_[p + 1] == '!' || s_[p + 1] == '?')) {
            // Comments, declarations and processing instructions go. One that never ends
            // would hide the rest from the browser too.
            const bool comment = s_.substr(p, 4) == "<!--";
            const std::size_t end = comment ? s_.find("-->", p + 4) : s_.find('>', p + 2);
            if (end == std::string_view::npos) return n;
            return end + (comment ? 3 : 1);
        }
        const bool closing = p + 1 < n && s_[p + 1] == '/';
        const std::size_t nameStart = p + (closing ? 2 : 1);
        // A '<' followed by no letter, as in "a < b", is written as escaped text.
        if (nameStart >= n || !isAlpha(s_[nameStart])) return textChar(p, false);
        std::size_t q = nameStart;
        while (q < n && !isSpace(s_[q]) && s_[q] != '/' && s_[q] != '>') ++q;
        const std::string_view name = s_.substr(nameStart, q - nameStart);
        const KnownTag* tag = name.size() <= kMaxNameLength ? known(name) : nullptr;
        std::vector<Attribute> attributes;
        const std::size_t end =
            attributesTo(q, tag && tag->kind == Kind::Picture && !closing ? &attributes : nullptr);
        if (end == std::string_view::npos) {
            // A tag that never ends: from here on everything is text.
            textOnly_ = true;
            // Only the '<' is escaped here, and the scan goes on at the next character, so the
            // rest of the broken tag shows as text.
            return textChar(p, false);
        }
        // An unlisted tag is dropped, while its content, read later as text, stays.
        if (!tag) return end;
        if (closing) {
            // End tags of void, picture and Gone tags are dropped.
            if (tag->kind == Kind::Container) close(tag->name);
            return end;
        }
        switch (tag->kind) {
            case Kind::Container:
                // Beyond kMaxDepth the start tag is left out and is not pushed.
                if (open_.size() < kMaxDepth) {
                    open_.push_back(tag->name);
                    out_ += '<';
                    // tag->name is the table's lower-case spelling, so "<P class=x>" becomes
                    // "<p>".
                    out_ += tag->name;
                    out_ += '>';
                }
                return end;
            case Kind::Void:
                out_ += '<';
                out_ += tag->name;
                out_ += '>';
                return end;
            case Kind::Picture:
                picture(attributes);
                return end;
            case Kind::Gone:
                return pastEndTag(*tag, end);
        }
        return end;
    }

    // Reads the attributes from q to the tag's ">"; returns the position after it, or npos
    // when the text ends first. Only the first of each name counts, as in the browser.
    std::size_t attributesTo(std::size_t q, std::vector<Attribute>* keep) const {
        const std::size_t n = s_.size();
        for (;;) {
            while (q < n && (isSpace(s_[q]) || s_[q] == '/')) ++q;
            if (q >= n) return std::string_view::npos;
            if (s_[q] == '>') return q + 1;
            // nameStart = q++ consumes at least one character, so a stray '=' or quote becomes a
            // name and the loop always moves on.
            const std::size_t nameStart = q++;
            while (q < n && !isSpace(s_[q]) && s_[q] != '/' && s_[q] != '>' && s_[q] != '=') ++q;
            const std::string_view name = s_.substr(nameStart, q - nameStart);
            std::size_t after = q;
            while (after < n && isSpace(s_[after])) ++after;
            std::string_view value;
            if (after < n && s_[after] == '=') {
                q = after + 1;
                while (q < n && isSpace(s_[q])) ++q;
                if (q >= n) return std::string_view::npos;
                if (s_[q] == '"' || s_[q] == '\'') {
                    const std::size_t close = s_.find(s_[q], q + 1);
                    // An unclosed quote means the tag never ends.
                    if (close == std::string_view::npos) return std::string_view::npos;
                    value = s_.substr(q + 1, close - q - 1);
                    q = close + 1;
                } else {
                    const std::size_t start = q;
                    while (q < n && !isSpace(s_[q]) && s_[q] != '>') ++q;
                    value = s_.substr(start, q - start);
                }
            }
            if (!keep) continue;
            bool seen = false;
            // Names are compared case-blind, so a SRC after src is ignored.
            for (const Attribute& a : *keep) seen = seen || equalsNoCase(a.name, name);
            if (!seen) keep->push_back({name, value});
        }
    }

    void picture(const std::vector<Attribute>& attributes) {
        const auto get = [&](std::string_view name) -> const Attribute* {
            for (const Attribute& a : attributes)
                if (equalsNoCase(a.name, name)) return &a;
            return nullptr;
        };
        const Attribute* src = get("src");
        // An img with no src, or one whose address is refused, writes nothing at all.
        if (!src) return;
        const std::optional<std::string> address = pictureAddress(src->value, bookid_);
        if (!address) return;
        out_ += "<img src=\"";
        out_ += escapeMarkup(*address);
        out_ += '"';
        for (std::string_view name : {"alt", "title"}) {
            if (const Attribute* a = get(name)) {
                out_ += ' ';
                out_ += name;
                out_ += "=\"";
                appendText(a->value, out_);
                out_ += '"';
            }
        }
        for (std::string_view name : {"width", "height"}) {
            const Attribute* a = get(name);
            // Only one to five plain digits are kept, so "100px" or "-1" is dropped.
            if (!a || a->value.empty() || a->value.size() > 5) continue;
            bool number = true;
            for (char c : a->value) number = number && isDigit(c);
            if (!number) continue;
            out_ += ' ';
            out_ += name;
            out_ += "=\"";
            out_ += a->value;
            out_ += '"';
        }
        out_ += '>';
    }

    void closeTop() {
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
        open_.pop_back();
    }

    // Closes the innermost open container of this name and those inside it; an end tag with
    // nothing to close is left out.
    void close(std::string_view name) {
        // Searches from the innermost container, so "<b><i>x</b>" closes i and then b.
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i] != name) continue;
            while (open_.size() > i) closeTop();
            return;
        }
    }

    // Where the text goes on after the end tag of an element whose content goes with it: the
    // end of the text when there is none. Each name's search only ever moves forward, so
    // many such elements still cost one pass.
    std::size_t pastEndTag(const KnownTag& tag, std::size_t from) {
        const std::string_view name = tag.name;
        // The entry's index in kKnownTags picks its saved search.
        Search& search = searches_[static_cast<std::size_t>(&tag - kKnownTags.data())];
        // A saved result still answers when its search began no later than from. A found tag at or
        // after from is also the first after from, and finding none means there is none after
        // from.
        const bool reuse = search.searched && search.from <= from &&
                           (search.found == std::string_view::npos || search.found >= from);
        if (!reuse) {
            search = {true, from, std::string_view::npos};
            for (std::size_t p = s_.find("</", from); p != std::string_view::npos;
                 p = s_.find("</", p + 2)) {
                const std::size_t after = p + 2 + name.size();
                if (!equalsNoCase(s_.substr(p + 2, name.size()), name)) continue;
                // "</scriptx" does not end script: the name must be followed by whitespace, '/',
                // '>' or the end of the text.
                if (after < s_.size() && !isSpace(s_[after]) && s_[after] != '/' &&
                    s_[after] != '>')
                    continue;
                search.found = p;
                break;
            }
        }
        // With no end tag, the whole rest of the text is dropped.
        if (search.found == std::string_view::npos) return s_.size();
        // The end tag's own attributes are skipped up to its '>', so "</script >" ends right after
        // the '>'.
        const std::size_t end = attributesTo(search.found + 2 + name.size(), nullptr);
        return end == std::string_view::npos ? s_.size() : end;
    }

    struct Search {
        bool searched = false;
        std::size_t from = 0;
        std::size_t found = 0;  // npos: no end tag at or after `from`
    };

    std::string_view s_;
    int bookid_;
    std::string out_;
    std::vector<std::string_view> open_;
    bool textOnly_ = false;
    std::array<Search, kKnownTags.size()> searches_{};
};

}  // namespace

// Each call builds a new Filter, so no open containers or saved searches carry over between
// chapters.
std::string allowChapterMarkup(std::string_view text, int bookid) {
    return Filter(text, bookid).run();
}

}  // namespace lumo
