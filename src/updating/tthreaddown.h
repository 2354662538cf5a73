#pragma once
// The update worker: brings one novel up to date on a thread of its own (chapter list, then
// the text of every chapter that has none yet). It never touches a window; it reports
// through a DownSink, and the window side forwards each report to the GUI thread.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class Library;
struct DownloadRow;

// Receives the worker's reports, on the worker's thread. Texts are GBK. A report must not
// wait for the GUI thread (hand it over with a queued call): stop() waits for a report under
// way.
struct DownSink {
    virtual ~DownSink() = default;
    // A status bar text for panel 0 (the novel) or panel 1 (the progress).
    virtual void status(int panel, std::string textGbk) = 0;
    // The chapter list could not be had (no rule for the site, no page, or nothing cut from
    // it); the update goes on with the chapters already stored. Reported before finished().
    virtual void listFailed(std::string textGbk) { (void)textGbk; }
    // The worker ended on its own: run the end routine. Never called after stop(), whose
    // caller runs the end routine itself.
    virtual void finished() = 0;
};

class TThreadDown {
  public:
    // Update modes.
    static constexpr int kListAndBlank = 0;  // chapter list, then blank chapters
    static constexpr int kSelected = 1;      // the chapters selected in the chapter list
    static constexpr int kBlankOnly = 2;     // blank chapters only

    // Update states.
    static constexpr int kRunning = 1;
    static constexpr int kEnded = 2;  // ended or stopped

    // selectedIds: mode 1 only, the zhangjieid of each selected row, taken at start.
    // connections: chapter pages of one site fetched at once (the setting `connections`,
    // bounded by connectionsFromText); 1 fetches one chapter after the other on the update's
    // own thread. The library must stay alive until the update ends or stop() has returned.
    TThreadDown(Library& library, int bookid, int mode, std::string muluurl,
                std::vector<int> selectedIds, std::shared_ptr<DownSink> sink, int connections = 1);
    // Stops the update (the thread runs on detached and leaves at its next check).
    ~TThreadDown();
    TThreadDown(const TThreadDown&) = delete;
    TThreadDown& operator=(const TThreadDown&) = delete;

    // Starts the thread (once). If no thread can be made, the update ends at once through
    // the sink's finished().
    void start();

    // Update state 2. Never waits for a fetch: only for a library statement, chapter file write
    // or report under way (a list import counts as one step: some tenths of a second for
    // thousands of new chapters). Once it has returned, the worker touches neither the library
    // nor the sink again and writes no file (a picture download under way is dropped).
    void stop();

    int updateState() const;
    int bookid() const;
    int mode() const;
    int connections() const;

    static constexpr int kDefaultConnections = 4;
    static constexpr int kMaxConnections = 16;
    // The setting's text as a number of connections: a whole number held within
    // 1..kMaxConnections; anything else gives kDefaultConnections.
    static int connectionsFromText(std::string_view text);
    // The setting as config/set.ini of the program folder holds it now (the default when the
    // file or the key is missing or cannot be read).
    static int savedConnections();

    // Waits until the thread has left (true), or the time is up (false). True when the thread
    // was never started.
    bool waitForExit(std::chrono::milliseconds timeout) const;

    // The status texts of the update, in GBK.
    static std::string startNovelText(const std::string& booknameGbk);  // panel 0, at start
    static std::string startText();                                     // "开始更新..."
    static std::string listText();                                      // "更新章节列表..."
    static std::string toFetchText();  // "获取需要更新的章节列表..."
    static std::string chapterText(const std::string& zhangjienameGbk);  // "更新章节 <name>..."
    static std::string stoppedText();                                    // "更新停止"
    static std::string noRuleText();     // no site rule for the chapter list address
    static std::string listFailedText();  // the chapter list page gave no chapters

  private:
    struct Shared;
    enum Exit { kEnd, kLeave };  // through the end routine, or silently after a stop
    static Exit execute(Shared& s);
    static bool fetchChapter(Shared& s, const DownloadRow& row, std::string& key,
                             std::vector<std::string>& ds);
    static void fetchChapters(Shared& s, const std::vector<DownloadRow>& rows,
                              const std::string& listKey, const std::vector<std::string>& listDs);

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

}  // namespace lumo
