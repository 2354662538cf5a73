/*
 * Adapts the library and the settings to what the reading session asks for. Chapter lookups go to
 * the library and come back as a chapter id and name, or as nothing when no row was found. Texts
 * come from the chapter files or from a capped read of a local file, the read mark is written as
 * readstate 1, and voiceSettings copies five settings as strings.
 */
#include "voice/voicebooks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "reading/chapterpage.h"
#include "shell/settings.h"

namespace lumo {
namespace {

// A lookup that found no row gives nothing; otherwise only the row's id and name are kept.
std::optional<VoiceChapter> chapterOf(const Lookup<ChapterRef>& r) {
    if (!r.found()) return std::nullopt;
    return VoiceChapter{r.row->zhangjieid, r.row->zhangjiename};
}

}  // namespace

std::optional<VoiceChapter> VoiceBooks::firstChapter(int bookid, bool unreadOnly) {
    return chapterOf(library_.firstChapter(bookid, unreadOnly));
}

std::optional<VoiceChapter> VoiceBooks::neighbourChapter(int bookid, int zhangjieid, bool next) {
    return chapterOf(library_.neighbourChapter(bookid, zhangjieid,
                                               next ? Neighbour::Next : Neighbour::Previous));
}

std::string VoiceBooks::chapterText(int bookid, int zhangjieid) {
    return readChapterText(bookid, zhangjieid);
}

std::string VoiceBooks::fileText(const std::string& path) {
    // Only a regular file, and only its head when it is larger than any novel: a pipe or a
    // device named *.txt would never end, a huge file would be held several times over.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const auto size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) return {};
    // The buffer is capped: a 100 MB file gives a buffer of 64 MB (kMaxFileBytes, 64 << 20), and
    // only that head is read.
    std::string raw(std::min<std::uintmax_t>(size, kMaxFileBytes), '\0');
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    // Cut to what was actually read, since the file can shrink after file_size or the read can
    // stop early; otherwise trailing zero bytes would stay in the text.
    raw.resize(static_cast<std::size_t>(in.gcount()));
    return textLines(raw);
}

bool VoiceBooks::markRead(int bookid, int zhangjieid) {
    // The library's result is passed on, so a failed write gives false.
    return library_.setReadState(bookid, zhangjieid, 1);
}

VoiceSettings voiceSettings(const Settings& s) {
    VoiceSettings v;
    v.voicechoise = s.get(set::voicechoise);
    v.voicerate = s.get(set::voicerate);
    v.voicevolume = s.get(set::voicevolume);
    v.voiceread = s.get(set::voiceread);
    v.autonext = s.get(set::autonext);
    return v;
}

}  // namespace lumo
