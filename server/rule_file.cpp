/*
 * Turns the readable rule source into the binary rule file. The source is parsed line by line into
 * records; each record is then rendered as one line of tags, its site placeholders are filled, and
 * it is converted to GBK and appended to the search block or the site block. The search block is
 * written first, each block with a length prefix.
 */
#include "server/rule_file.h"

#include <array>
#include <vector>

#include "base/gbk.h"
#include "base/text.h"

namespace lumo {
namespace {

// One [search] or [site] section; fields holds s0 to s10 by number, and line is where the section
// starts, for error messages.
struct Record {
    bool search = false;  // block 0 (<sw>) or block 1 (<dw>)
    std::string name;     // wn or wk
    std::array<std::string, 11> fields;
    int line = 0;
};

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

// The search resumes after the inserted text, so a replacement containing the pattern is not
// expanded again.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

void appendBlock(std::string& out, const std::string& content) {
    uint32_t n = static_cast<uint32_t>(content.size());
    // Four-byte little-endian length: 300 bytes give 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += content;
}

}  // namespace

bool buildRuleFile(std::string_view source, const std::string& gbkSite, const std::string& utf8Site,
                   std::string& out, std::string& error) {
    std::vector<Record> records;
    // Points at the field a "|" line extends; reset whenever a record is added, since push_back
    // may move the records.
    std::string* lastField = nullptr;
    int lineNo = 0;
    // Running to pos == size reads a last line without a newline; a trailing newline yields one
    // empty line that is skipped.
    for (size_t pos = 0; pos <= source.size();) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos) end = source.size();
        std::string line = trim(source.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        // Blank and comment lines leave lastField alone, so a "|" line after a comment still
        // continues the field before it.
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (line == "[search]" || line == "[site]") {
            records.push_back(Record{line == "[search]", {}, {}, lineNo});
            lastField = nullptr;
            continue;
        }
        // "s3 = a" followed by "| b" stores "a{{br}}b" in s3.
        if (line[0] == '|') {
            if (!lastField) return fail("continuation without a field");
            *lastField += "{{br}}" + trim(std::string_view(line).substr(1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        if (records.empty()) return fail("field before [search] or [site]");
        Record& r = records.back();
        std::string key = trim(std::string_view(line).substr(0, eq));
        std::string value = trim(std::string_view(line).substr(eq + 1));
        // The name key follows the section: wn in [search], wk in [site]; the other one is an
        // unknown key.
        if (key == (r.search ? "wn" : "wk")) {
            r.name = value;
            lastField = &r.name;
        } else if (key.size() >= 2 && key[0] == 's' &&
                   key.find_first_not_of("0123456789", 1) == std::string::npos) {
            // Read as text first: a number too large for an int would make stoi throw.
            const size_t first = key.find_first_not_of('0', 1);
            const std::string digits = first == std::string::npos ? "0" : key.substr(first);
            // Leading zeros go first: "s007" reads as 7 and "s00" as 0, while three or more
            // remaining digits, as in "s123", count as 11 and fail.
            const int n = digits.size() > 2 ? 11 : std::stoi(digits);
            if (n > 10) return fail("no field " + key);
            r.fields[n] = value;
            lastField = &r.fields[n];
        } else {
            return fail("unknown key " + key);
        }
    }

    std::string block0, block1;
    for (auto& r : records) {
        std::string text = r.search ? "<sw><wn>" + r.name + "</wn>" : "<dw><wk>" + r.name + "</wk>";
        for (int n = 0; n <= 10; ++n) {
            const std::string tag = numbered("s", n);
            text += "<" + tag + ">" + r.fields[n] + "</" + tag + ">";
        }
        text += r.search ? "</sw>" : "</dw>";
        replaceAll(text, "{gbksite}", gbkSite);
        replaceAll(text, "{utf8site}", utf8Site);
        // Each record must stay one CRLF-ended line of its block; a break can come from a site
        // text or from a "\r" inside a value.
        if (text.find('\r') != std::string::npos || text.find('\n') != std::string::npos) {
            error = "record at line " + std::to_string(r.line) + " holds a line break";
            return false;
        }
        (r.search ? block0 : block1) += utf8ToGbk(text) + "\r\n";
    }
    // out changes only after every record is rendered, so a failure leaves it as it was.
    out.clear();
    appendBlock(out, block0);
    appendBlock(out, block1);
    return true;
}

}  // namespace lumo
