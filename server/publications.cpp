/*
 * Manages the data folder the service publishes from. prepare seeds missing settings, notice and
 * skin files, and the readers parse those line-based text files again on every call, with no
 * caching. Everywhere, blank lines and lines starting with '#' are skipped and fields are trimmed
 * of spaces and tabs. resolve maps a relative request path to a real file below files/, refusing
 * anything that leads out of it, and fileVersion uses it to report a file's modification time.
 */
#include "server/publications.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "server/demo_skins.h"

namespace fs = std::filesystem;

namespace lumo {
namespace {

// A trailing carriage return is stripped so files with CRLF line ends parse the same.
std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(std::string_view(text).substr(start, end - start));
        if (!line.empty() && line[0] != '#') out.push_back(line);
        // A last line without a newline is still read; an empty text gives no lines.
        start = end + 1;
    }
    return out;
}

const char* const kDefaultPublish =
    "# What lumopage-service publishes. Paths are below files/ in this folder.\n"
    "# The rule file and the updater take their version from their signed statement\n"
    "# (FILE.statement, written by \"rules --key\" and \"sign --version\"), else from their\n"
    "# modification time; readers built with a publisher key require the statement.\n"
    "# demo/bookset.dat is the demo sites' rule file, kept up to date by the service.\n"
    "rules = demo/bookset.dat\n"
    "updater = update\n"
    "# A new release: its version, and one line per file with the target name in the\n"
    "# reader's folder, the path below files/ and 1 when the updater runs it.\n"
    "# release = 1.01\n"
    "# file = lumopage | release/lumopage | 0\n";

const char* const kDefaultNotices =
    "# One notice a line: text | address ({service} is the service's base URL)\n"
    "欢迎使用墨页灯！本机服务已启动，演示书站在“小说榜单”里。 | {service}forum.php\n"
    "新手上路：在书架上右键可以上传小说到网络书架。 | {service}forum.php?mod=forumdisplay&fid=38\n"
    "中文朗读使用说明 | {service}forum.php?mod=viewthread&tid=5&extra=\n";

const char* const kDefaultSkinList =
    "# One skin a line: file | name | preview picture (all below skins/)\n"
    "light.skn | 晴空 | light.png\n"
    "dark.skn | 夜幕 | dark.png\n"
    "ink.skn | 水墨 | ink.png\n";

// What earlier versions put in a new folder: two plain demo skins, replaced by the shipped ones.
const char* const kFormerSkinList =
    "# One skin a line: file | name | preview picture (all below skins/)\n"
    "blue.skn | 蓝色经典 | blue.png\n"
    "bamboo.skn | 青竹 | bamboo.png\n";

}  // namespace

bool safeTarget(const std::string& name) {
    // A colon is refused anywhere, which also rules out drive-letter paths such as C:x.
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    size_t start = 0;
    while (start <= n.size()) {
        size_t end = n.find('/', start);
        if (end == std::string::npos) end = n.size();
        std::string part = n.substr(start, end - start);
        // Backslashes are now slashes, so a\..\b fails here too; an empty part catches a//b and a
        // trailing slash.
        if (part.empty() || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool isProgramFile(std::string_view bytes) {
    // Matches the ELF, script-interpreter and Windows MZ headers by their leading bytes.
    return bytes.starts_with(
               "\x7f"
               "ELF") ||
           bytes.starts_with("#!") || bytes.starts_with("MZ");
}

Publications::Publications(std::string dataDir)
    : dataDir_(std::move(dataDir)), filesDir_(dataDir_ + "/files") {}

bool Publications::prepare(std::string& error) {
    if (!makeDirs(filesDir_) || !makeDirs(filesDir_ + "/skins")) {
        error = "cannot create " + filesDir_;
        return false;
    }
    // Writes only absent files, so operator edits survive every start.
    auto seed = [&](const std::string& path, const std::string& bytes) {
        if (fileExists(path)) return true;
        if (writeFileAtomic(path, bytes)) return true;
        error = "cannot write " + path;
        return false;
    };
    if (!seed(dataDir_ + "/publish.txt", kDefaultPublish) ||
        !seed(dataDir_ + "/notices.txt", kDefaultNotices))
        return false;
    // The shipped skins come with a new folder only: a skin the operator removed stays away.
    // A list still as an earlier version made it gets the shipped skins instead.
    const std::string skins = filesDir_ + "/skins/";
    std::string list;
    // Returns early when a list exists and differs byte for byte from kFormerSkinList; when it is
    // missing or equal, the absent skin files are seeded and list.txt is overwritten.
    if (readFileBytes(skins + "list.txt", list) && list != kFormerSkinList) return true;
    for (const EmbeddedFile& f : demoSkinFiles())
        if (!seed(skins + f.name, std::string(f.bytes))) return false;
    if (writeFileAtomic(skins + "list.txt", kDefaultSkinList)) return true;
    error = "cannot write " + skins + "list.txt";
    return false;
}

std::optional<std::string> Publications::resolve(std::string_view relative) const {
    // Backslashes and NUL bytes are refused outright, since a NUL would cut the path short in
    // system calls.
    if (relative.empty() || relative.front() == '/' ||
        relative.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
        return std::nullopt;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    std::error_code ec;
    fs::path root = fs::canonical(filesDir_, ec);
    if (ec) return std::nullopt;
    // canonical fails for missing files and resolves every link on the way, so a nonexistent
    // target yields nullopt.
    fs::path target = fs::canonical(root / fs::path(std::string(relative)), ec);
    if (ec || !fs::is_regular_file(target, ec)) return std::nullopt;
    // Links may point anywhere: the real path must still lie below the root.
    auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    // root must be a whole-component prefix of target: with root /d/files, /d/files/a passes,
    // while /d/files2/a mismatches at files against files2.
    if (r != root.end()) return std::nullopt;
    return target.string();
}

std::vector<std::vector<std::string>> Publications::readList(const std::string& path,
                                                             size_t fields) const {
    std::vector<std::vector<std::string>> out;
    std::string text;
    if (!readFileBytes(path, text)) return out;
    for (const auto& line : lines(text)) {
        std::vector<std::string> parts;
        size_t start = 0;
        // Splits at most fields-1 bars; the rest of the line, bars included, is the last field.
        // With fields 3, "a | b" gives two parts and is dropped, while "a | b | c|d" gives a, b
        // and "c|d".
        while (parts.size() + 1 < fields) {
            size_t bar = line.find('|', start);
            if (bar == std::string::npos) break;
            parts.push_back(trim(std::string_view(line).substr(start, bar - start)));
            start = bar + 1;
        }
        parts.push_back(trim(std::string_view(line).substr(start)));
        if (parts.size() == fields) out.push_back(std::move(parts));
    }
    return out;
}

std::string Publications::setting(const std::string& key) const {
    std::string text;
    if (!readFileBytes(dataDir_ + "/publish.txt", text)) return {};
    for (const auto& line : lines(text)) {
        size_t eq = line.find('=');
        // The first matching line wins; a missing key or unreadable file gives an empty string.
        if (eq != std::string::npos && trim(std::string_view(line).substr(0, eq)) == key)
            return trim(std::string_view(line).substr(eq + 1));
    }
    return {};
}

std::vector<ReleaseFile> Publications::releaseFiles() const {
    std::vector<ReleaseFile> out;
    std::string text;
    if (!readFileBytes(dataDir_ + "/publish.txt", text)) return out;
    for (const auto& line : lines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || trim(std::string_view(line).substr(0, eq)) != "file")
            continue;
        std::string rest = line.substr(eq + 1);
        size_t a = rest.find('|');
        // Two bars are needed after the equals sign, else the line is skipped; anything after the
        // second bar is the third field. For example "file = x | release/x | 0" gives x, release/x
        // and 0.
        size_t b = a == std::string::npos ? a : rest.find('|', a + 1);
        if (b == std::string::npos) continue;
        out.push_back({trim(std::string_view(rest).substr(0, a)),
                       trim(std::string_view(rest).substr(a + 1, b - a - 1)),
                       trim(std::string_view(rest).substr(b + 1))});
    }
    return out;
}

std::vector<Notice> Publications::notices() const {
    std::vector<Notice> out;
    // A notice line must split into exactly two fields, text and address, else it is left out.
    for (auto& f : readList(dataDir_ + "/notices.txt", 2)) out.push_back({f[0], f[1]});
    return out;
}

std::vector<SkinEntry> Publications::skins() const {
    std::vector<SkinEntry> out;
    for (auto& f : readList(filesDir_ + "/skins/list.txt", 3)) out.push_back({f[0], f[1], f[2]});
    return out;
}

long long Publications::fileVersion(const std::string& relative) const {
    auto path = resolve(relative);
    struct stat st;
    // 0 means no version: the path did not resolve or stat failed.
    if (!path || ::stat(path->c_str(), &st) != 0) return 0;
    return static_cast<long long>(st.st_mtime);
}

}  // namespace lumo
