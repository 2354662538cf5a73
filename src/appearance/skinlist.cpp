/*
 * Builds and edits the GBK text of the installed skin list. Each value is turned to UTF-8,
 * bracket-escaped when it is a command parameter, then markup-escaped, and the finished entry or
 * marker is turned back to GBK. Because of this, a file's marker matches byte for byte the part of
 * that file's entry it is searched in. Installing and removing both empty every line holding that
 * marker, keeping its line break, and then collapse doubled breaks. Reading and writing go through
 * skins/skin.txt under the program folder.
 */
#include "appearance/skinlist.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/text.h"

namespace lumo::skin {
namespace {

// Compares byte by byte with ASCII case folding. The cast to unsigned char keeps bytes above 0x7F,
// such as GBK lead bytes, valid input for tolower.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Text for an attribute value or element content, on UTF-8.
std::string htmlText(std::string_view utf8) { return escapeMarkup(utf8, true); }

// A command parameter value: brackets in the escapes the parameter reading undoes.
std::string commandValue(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '[')
            out += "$@";
        else if (c == ']')
            out += "@$";
        else
            out.push_back(c);
    }
    return out;
}

std::string u8(std::string_view gbk) { return gbkToUtf8(gbk); }

std::string emptyLinesWith(std::string_view list, const std::string& marker) {
    std::string out;
    out.reserve(list.size());
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find("\r\n", start);
        // The last line may lack CR LF; then next is the list's end, and the break appended below
        // is empty.
        const size_t next = end == std::string_view::npos ? list.size() : end + 2;
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(start, end - start);
        // Only the text of a matching line is dropped and its CR LF stays. So "A\r\nB[m]\r\nC"
        // with marker [m] gives "A\r\n\r\nC", which collapse then joins.
        if (line.find(marker) == std::string_view::npos) out.append(line);
        out.append(list.substr(end, next - end));
        start = next;
    }
    return out;
}

std::string collapse(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // A match skips all four bytes, so "\r\n\r\n\r\n" becomes "\r\n" followed by the copied
        // last "\r\n", which is two breaks.
        if (text.compare(i, 4, "\r\n\r\n") == 0) {
            out += "\r\n";
            i += 4;
        } else {
            out.push_back(text[i++]);
        }
    }
    if (out.find_first_not_of("\r\n") == std::string::npos) out.clear();
    return out;
}

}  // namespace

bool isPlainSkinName(std::string_view file) {
    if (file.empty() || file.size() > kMaxSkinNameBytes || file == "." || file == "..")
        return false;
    for (char c : file) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    // The comparison ignores case, so SKIN.TXT or Del.GIF are refused too.
    for (std::string_view own : {"skin.txt", "skin.html", "del.gif"})
        if (equalsNoCase(file, own)) return false;
    return true;
}

std::string skinMarker(std::string_view file) {
    return utf8ToGbk(std::string("[skinname/").append(htmlText(commandValue(u8(file)))) + "]");
}

std::string skinEntry(std::string_view file, std::string_view name, std::string_view pic) {
    // The file part is encoded exactly as in skinMarker, so the marker of this file is found
    // inside this entry.
    const std::string f = htmlText(commandValue(u8(file)));
    const std::string n = htmlText(u8(name));
    const std::string p = htmlText(u8(pic));
    std::string e = "<DIV class=item><A href=\"about:blank?[act/uskin][skinname/";
    e += f;
    e += "]\"><IMG src=\"";
    e += p;
    e += "\" title=\"";
    e += n;
    e += "\"></A><SPAN title=\"";
    e += n;
    e += "\"><A href=\"about:blank?[act/sskin][skinname/";
    e += f;
    e += "]\"><img src=\"del.gif\"></A>";
    e += n;
    e += "</SPAN></DIV>";
    return utf8ToGbk(e);
}

std::string withSkinInstalled(std::string_view list, std::string_view file, std::string_view name,
                              std::string_view pic) {
    // The new entry goes first and any older line for the same file is emptied, so the list stays
    // newest first with one entry per file.
    std::string text = skinEntry(file, name, pic) + "\r\n";
    text += emptyLinesWith(list, skinMarker(file));
    return collapse(text);
}

std::string withSkinRemoved(std::string_view list, std::string_view file) {
    return collapse(emptyLinesWith(list, skinMarker(file)));
}

std::string skinPath(std::string_view file) {
    return programPath(std::string("skins/").append(file));
}

std::optional<std::string> readSkinList() {
    const std::string path = skinPath("skin.txt");
    std::error_code ec;
    // A missing list counts as an empty one, not as an error.
    if (!std::filesystem::exists(path, ec)) return std::string();
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before reading, so an oversized list is never loaded into memory.
    if (ec || size > kMaxSkinListBytes) return std::nullopt;
    std::string raw;
    if (!readFileBytes(path, raw)) return std::nullopt;
    return textLines(raw);
}

bool writeSkinList(std::string_view text) {
    // The skins folder is created first so the atomic write has a folder to write into.
    if (!makeDirs(programPath("skins"))) return false;
    return writeFileAtomic(skinPath("skin.txt"), text);
}

}  // namespace lumo::skin
