/*
 * VoiceSession remembers the chapter or file being read, takes its text and settings from the
 * host, and drives the speaker. Every state change goes through voicebtcg, so the host's buttons
 * follow state_. A chapter starts through voicebook, then newvoice (stop and apply settings), then
 * start (clean, show and speak the text, keeping the stream id). Engine events count only for the
 * current stream_, and an end of stream can go on to the next chapter when autonext is "1".
 */
#include "voice/voicesession.h"

#include <charconv>

#include "base/gbk.h"
#include "voice/voicetext.h"

namespace lumo {
namespace {

// A whole number, or nothing (such settings are ignored where they are applied).
std::optional<int> number(const std::string& s) {
    // The whole string must be consumed: "12" gives 12, "12a" and "" give nothing.
    int v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || s.empty()) return std::nullopt;
    return v;
}

std::string baseName(const std::string& path) {
    // Both separators count, so "C:\books\a.txt" and "/books/a.txt" both give "a.txt"; a path
    // without one is returned whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

VoiceSession::VoiceSession(Speaker& speaker, VoiceHost& host, Clock clock)
    : speaker_(speaker), host_(host), clock_(std::move(clock)) {
    // With no clock given, the steady clock is used; tests can pass their own.
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

// Only voicebook sets startedAt_: with a start at t, an end of stream at t+200 ms is ignored and
// one at t+600 ms is handled.
bool VoiceSession::busy() const { return startedAt_ && clock_() - *startedAt_ < kStartWindow; }

void VoiceSession::voicebtcg(VoiceState state) {
    state_ = state;
    host_.voicebtcg(state, remembered());
}

bool VoiceSession::newvoice() {
    // Idle and Stopped need no stop; a paused reading is resumed and purged by voicestopClick.
    if (state_ == VoiceState::Speaking || state_ == VoiceState::Paused) voicestopClick();
    if (speaker_.voiceCount() == 0) {
        host_.noVoices();
        return false;
    }
    const VoiceSettings s = host_.voiceSettings();
    // An index that is no number or names no voice leaves the default voice in use.
    const auto v = number(s.voicechoise);
    // A voicechoise of "abc", or an index setVoice rejects, falls back to voice 0; a rate or
    // volume that is no number leaves the speaker's value as it is.
    if (!v || !speaker_.setVoice(*v)) speaker_.setVoice(0);
    if (const auto r = number(s.voicerate)) speaker_.setRate(*r);
    if (const auto vol = number(s.voicevolume)) speaker_.setVolume(*vol);
    return true;
}

void VoiceSession::start(const std::string& raw) {
    // The cleaned text goes to both the caption and the speaker, so word positions refer to the
    // shown text; the new stream id makes events of any earlier stream drop.
    text_ = voicetext(raw);
    host_.setCapmemo(text_);
    stream_ = speaker_.speak(text_, SpeakAsync);
    voicebtcg(VoiceState::Speaking);
}

void VoiceSession::voicebook(int bookid, int zhangjieid, const std::string& novel,
                             const std::string& chapter) {
    if (chapter.empty() || busy()) return;
    bookid_ = bookid;
    zhangjieid_ = zhangjieid;
    path_.clear();
    novel_ = novel;
    chapter_ = chapter;
    // The chapter is already remembered here, so with no voices the buttons can still restart it
    // later.
    if (!newvoice()) return;
    // The start window: until it closes, a second start and an end of stream are ignored.
    startedAt_ = clock_();
    host_.setNowread("\xA1\xB6" + novel + "\xA1\xB7" + chapter);  // 《novel》chapter
    start(host_.chapterText(bookid, zhangjieid));
    if (host_.voiceSettings().voiceread == "1") host_.markRead(bookid, zhangjieid);
}

void VoiceSession::voicebookx(int bookid, const std::string& novel, std::string_view which) {
    if (which != "first" && which != "noread") return;
    if (const auto c = host_.firstChapter(bookid, which == "noread"))
        voicebook(bookid, c->zhangjieid, novel, c->zhangjiename);
}

void VoiceSession::voicebooky(std::string_view which) {
    // After voiceloc zhangjieid_ is 0, so a file never leads to another chapter.
    if (!remembered() || (which != "next" && which != "last")) return;
    if (const auto c = host_.neighbourChapter(bookid_, zhangjieid_, which == "next"))
        voicebook(bookid_, c->zhangjieid, novel_, c->zhangjiename);
}

void VoiceSession::voiceloc(const std::string& path) {
    bookid_ = 0;
    zhangjieid_ = 0;
    path_ = path;
    novel_.clear();
    chapter_.clear();
    if (!newvoice()) return;
    startedAt_.reset();                           // a file has no start window
    host_.setNowread(utf8ToGbk(baseName(path)));  // nowreadxx holds GBK like a chapter name
    start(host_.fileText(path));
}

void VoiceSession::voicebeginClick() {
    switch (state_) {
        case VoiceState::Speaking:
            speaker_.pause();
            voicebtcg(VoiceState::Paused);
            break;
        case VoiceState::Paused:
            speaker_.resume();
            voicebtcg(VoiceState::Speaking);
            break;
        case VoiceState::Idle:
        case VoiceState::Stopped:
            // Starts the remembered chapter again from its beginning; after a local file nothing
            // happens.
            if (remembered()) voicebook(bookid_, zhangjieid_, novel_, chapter_);
            break;
    }
}

void VoiceSession::voicestopClick() {
    if (state_ == VoiceState::Paused) speaker_.resume();
    speaker_.purge();
    // Zero is never a current stream, so late events of the purged stream are dropped.
    stream_ = 0;
    voicebtcg(VoiceState::Stopped);
}

void VoiceSession::bosspause() {
    // Only Speaking is acted on; while Paused the key does nothing.
    if (state_ == VoiceState::Speaking) voicebeginClick();
}

void VoiceSession::readvoiceWord(int stream, int position) {
    if (stream != 0 && stream == stream_) host_.showWord(position);
}

void VoiceSession::readvoiceEndStream(int stream) {
    if (busy() || stream == 0 || stream != stream_) return;
    stream_ = 0;
    // The state is Stopped before going on, so newvoice in the next voicebook does not stop again.
    voicebtcg(VoiceState::Stopped);
    // The chapter came to its end by itself: go on when asked to.
    if (host_.voiceSettings().autonext == "1" && remembered()) voicebooky("next");
}

}  // namespace lumo
