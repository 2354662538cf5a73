#pragma once
// The reading controller without its windows: which chapter is read, the start window in
// which a second start and an end of stream are ignored, the speaking / paused / stopped state
// and going on to the next chapter. Runs on one thread (the GUI thread); the window side
// implements VoiceHost and forwards the engine's events here with a queued call.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "voice/speaker.h"

namespace lumo {

// The state the buttons of both windows show (voicebtcg).
enum class VoiceState { Idle, Speaking, Paused, Stopped };

// Settings 24 to 28 as the settings list holds them.
struct VoiceSettings {
    std::string voicechoise = "0";
    std::string voicerate = "0";
    std::string voicevolume = "100";
    std::string voiceread = "1";
    std::string autonext = "1";
};

struct VoiceChapter {
    int zhangjieid = 0;
    std::string zhangjiename;  // GBK
};

class VoiceHost {
  public:
    virtual ~VoiceHost() = default;
    virtual VoiceSettings voiceSettings() = 0;
    // Shown chapters of a novel by paix: the first (or first unread) one, and the one just
    // after or before a chapter. Nothing on no row or a database error.
    virtual std::optional<VoiceChapter> firstChapter(int bookid, bool unreadOnly) = 0;
    virtual std::optional<VoiceChapter> neighbourChapter(int bookid, int zhangjieid, bool next) = 0;
    // Raw GBK texts; a missing file reads as "".
    virtual std::string chapterText(int bookid, int zhangjieid) = 0;
    // `path` is a file system path (UTF-8 bytes).
    virtual std::string fileText(const std::string& path) = 0;
    // zjrschange(bookid, zhangjieid, 1).
    virtual void markRead(int bookid, int zhangjieid) = 0;
    // nowreadxx, capmemo, and the buttons of both windows (enable last/next by `remembered`).
    virtual void setNowread(const std::string& gbk) = 0;
    virtual void setCapmemo(const std::string& gbk) = 0;
    virtual void voicebtcg(VoiceState state, bool remembered) = 0;
    // readvoiceWord: a word at this character position of the capmemo text sounds.
    virtual void showWord(int position) = 0;
    // No voice is installed: nothing can be read (the window side says so).
    virtual void noVoices() = 0;
};

class VoiceSession {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kStartWindow{500};

    VoiceSession(Speaker& speaker, VoiceHost& host, Clock clock = nullptr);

    // Starts a chapter; ignored with an empty chapter name or within the start window.
    void voicebook(int bookid, int zhangjieid, const std::string& novel,
                   const std::string& chapter);
    // "first" or "noread"; any other word does nothing.
    void voicebookx(int bookid, const std::string& novel, std::string_view which);
    // "next" or "last" from the remembered chapter; nothing at the ends.
    void voicebooky(std::string_view which);
    // Reads a local text file (a file system path, UTF-8 bytes); it never leads to another
    // chapter.
    void voiceloc(const std::string& path);
    // Stops what is spoken and applies voice, rate and volume from the settings. False when
    // no voice is installed.
    bool newvoice();

    void voicebeginClick();  // pause, resume, or start the remembered chapter again
    void voicestopClick();
    // The boss key: pauses a reading that is speaking; the next press does not resume it.
    void bosspause();

    // Events of the engine, on this thread. Events of streams no longer read are dropped.
    void readvoiceWord(int stream, int position);
    void readvoiceEndStream(int stream);

    VoiceState state() const { return state_; }
    bool busy() const;
    bool remembered() const { return zhangjieid_ != 0; }
    int bookid() const { return bookid_; }
    int zhangjieid() const { return zhangjieid_; }
    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }
    int stream() const { return stream_; }

  private:
    void voicebtcg(VoiceState state);
    void start(const std::string& text);

    Speaker& speaker_;
    VoiceHost& host_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
    VoiceState state_ = VoiceState::Idle;
    int bookid_ = 0;
    int zhangjieid_ = 0;
    std::string path_;
    std::string novel_;
    std::string chapter_;
    std::string text_;
    int stream_ = 0;
};

}  // namespace lumo
