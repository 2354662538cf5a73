#include "shell/profile.h"

namespace lumo {
namespace {

struct Line {
    size_t begin, end, next;  // content is [begin, end); the line break runs to next
};

// The line starting at pos; CR LF, LF and a lone CR all end a line.
Line lineAt(std::string_view t, size_t pos) {
    size_t e = t.find_first_of("\r\n", pos);
    if (e == std::string_view::npos) return {pos, t.size(), t.size()};
    size_t n = e + 1;
    if (t[e] == '\r' && n < t.size() && t[n] == '\n') ++n;
    return {pos, e, n};
}

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// A section header "[name]": true with its trimmed name.
bool headerOf(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.empty() || line[0] != '[') return false;
    size_t close = line.find(']');
    name = trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
    return true;
}

// A line "key=value": true with the trimmed key (never empty) and the raw value.
bool keyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(line.substr(0, eq));
    value = line.substr(eq + 1);
    return !key.empty();
}

// Where the first matching section's lines run: header line at hdr, body [body, stop).
// lastFilled is the end (next) of its last non-blank line, the header included.
struct Section {
    bool found = false;
    size_t body = 0, stop = 0, lastFilled = 0;
    bool lastHasBreak = true;
};

Section findSection(std::string_view t, std::string_view section) {
    Section s;
    std::string_view name;
    for (size_t pos = 0; pos < t.size();) {
        Line l = lineAt(t, pos);
        std::string_view content = t.substr(l.begin, l.end - l.begin);
        bool header = headerOf(content, name);
        if (s.found && header) break;
        if (s.found ? !trim(content).empty() : header && iequal(name, section)) {
            if (!s.found) s.body = l.next;
            s.found = true;
            s.lastFilled = l.next;
            s.lastHasBreak = l.next > l.end;
        }
        pos = l.next;
        if (s.found) s.stop = pos;
    }
    return s;
}

}  // namespace

bool profileRead(std::string_view t, std::string_view section, std::string_view key,
                 std::string& value) {
    Section s = findSection(t, section);
    std::string_view k, v;
    for (size_t pos = s.body; s.found && pos < s.stop;) {
        Line l = lineAt(t, pos);
        if (keyOf(t.substr(l.begin, l.end - l.begin), k, v) && iequal(k, key)) {
            v = trim(v.substr(0, v.find('\0')));  // the Windows functions see C strings
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            value.assign(v);
            return true;
        }
        pos = l.next;
    }
    return false;
}

void profileWrite(std::string& text, std::string_view section, std::string_view key,
                  std::string_view value) {
    std::string_view t = text;
    Section s = findSection(t, section);
    std::string_view k, v;
    for (size_t pos = s.body; s.found && pos < s.stop;) {
        Line l = lineAt(t, pos);
        if (keyOf(t.substr(l.begin, l.end - l.begin), k, v) && iequal(k, key)) {
            std::string line(k);  // the file's own spelling of the key
            line.append("=").append(value);
            text.replace(l.begin, l.end - l.begin, line);
            return;
        }
        pos = l.next;
    }
    std::string add;
    size_t at = s.found ? s.lastFilled : text.size();
    bool broken =
        s.found ? s.lastHasBreak : text.empty() || text.back() == '\n' || text.back() == '\r';
    if (!broken) add = "\r\n";
    if (!s.found) add.append("[").append(section).append("]\r\n");
    add.append(key).append("=").append(value).append("\r\n");
    text.insert(at, add);
}

}  // namespace lumo
