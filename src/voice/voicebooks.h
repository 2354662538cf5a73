#pragma once
// What reading aloud takes from the library: the chapters it goes through, their text files,
// local text files, the read mark, and the voice settings.
#include <cstddef>
#include <optional>
#include <string>

#include "voice/voicesession.h"

namespace lumo {

class Library;
class Settings;

class VoiceBooks {
  public:
    explicit VoiceBooks(Library& library) : library_(library) {}

    // Shown chapters by paix; nothing on no row or a database error.
    std::optional<VoiceChapter> firstChapter(int bookid, bool unreadOnly);
    std::optional<VoiceChapter> neighbourChapter(int bookid, int zhangjieid, bool next);
    // book/<bookid>/<zhangjieid>.txt; a missing file reads as "".
    static std::string chapterText(int bookid, int zhangjieid);
    // A local text file (a file system path), as readtxt gives it, of at most kMaxFileBytes
    // bytes; "" when it is missing, unreadable or not a regular file.
    static constexpr std::size_t kMaxFileBytes = 64u << 20;
    static std::string fileText(const std::string& path);
    // readstate 1; false when the library could not be written.
    bool markRead(int bookid, int zhangjieid);

  private:
    Library& library_;
};

// Settings 24 to 28.
VoiceSettings voiceSettings(const Settings& settings);

}  // namespace lumo
