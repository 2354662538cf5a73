#include "updating/tthreaddown.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "base/text.h"
#include "library/library.h"
#include "rules/chapterimages.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "updating/chapterstore.h"

namespace lumo {

// State shared by the object and its thread, so either may go first.
struct TThreadDown::Shared {
    Library* library = nullptr;
    int bookid = 0;
    int mode = 0;
    std::string muluurl;
    std::vector<int> selectedIds;
    std::shared_ptr<DownSink> sink;

    std::atomic<int> state{kRunning};
    // Held around every use of the library, every file write and every report, with the state
    // tested inside: once stop() has taken it, nothing of the worker reaches the outside.
    // Recursive so that a sink may call stop() from inside a report.
    std::recursive_mutex gate;

    mutable std::mutex exitMutex;
    mutable std::condition_variable exitCv;
    bool exited = true;

    bool stopped() const { return state.load() != kRunning; }

    // Runs f under the gate if the update still runs; false when it was stopped.
    template <class F>
    bool locked(F&& f) {
        std::lock_guard<std::recursive_mutex> lock(gate);
        if (stopped()) return false;
        f();
        return true;
    }

    bool report(std::string text) {
        return locked([&] { sink->status(1, std::move(text)); });
    }

    // The end routine, once, unless a stop has run it already.
    void end() {
        std::lock_guard<std::recursive_mutex> lock(gate);
        if (stopped()) return;
        state.store(kEnded);
        sink->finished();
    }

    void markExited() {
        std::lock_guard<std::mutex> lock(exitMutex);
        exited = true;
        exitCv.notify_all();
    }
};

namespace {

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

bool hasRule(const std::vector<std::string>& ds) { return ds.size() == 11; }

// Stale temporary files in the novel's folder and in its chapters' picture folders. Linked
// folders are not entered.
void removeNovelTemps(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    removeStaleTemps(folder);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const std::string name = it->path().filename().string();
        if (fs::is_directory(it->symlink_status(ec2)) && !ec2 &&
            name.find_first_not_of("0123456789") == std::string::npos)
            removeStaleTemps(it->path().string());
    }
}

}  // namespace

// The worker. Every "if (s.stopped()) return kLeave;" is a check: a stopped update leaves
// without the end routine, which the stop has run.
TThreadDown::Exit TThreadDown::execute(Shared& s) {
    Library& lib = *s.library;
    bool open = false;
    if (!s.locked([&] { open = lib.isOpen(); })) return kLeave;
    if (!open) return kEnd;
    if (s.stopped()) return kLeave;

    // Files that a killed earlier run was writing are never renamed into place: drop them.
    if (!s.locked([&] { removeNovelTemps(programPath("book/" + std::to_string(s.bookid))); }))
        return kLeave;

    std::string key = geturlkey(s.muluurl);
    std::vector<std::string> ds = getdsbykey(key);
    if (!hasRule(ds)) return kEnd;

    if (s.mode == kListAndBlank) {
        if (s.stopped() || !s.report(listText())) return kLeave;
        const std::string page = opurl(s.muluurl, nullptr, 1, 0);
        if (s.stopped()) return kLeave;
        const std::string list = guizstr(page, ds[1]);
        if (s.stopped()) return kLeave;
        if (!s.locked([&] { stozj(lib, list, s.bookid, ds); })) return kLeave;
    }

    if (!s.report(toFetchText())) return kLeave;
    if (s.stopped()) return kLeave;

    std::optional<std::vector<DownloadRow>> rows;
    if (s.mode == kSelected && s.selectedIds.empty()) return kEnd;
    if (!s.locked([&] {
            rows = s.mode == kSelected ? lib.selectedChaptersToDownload(s.bookid, s.selectedIds)
                                       : lib.blankChaptersToDownload(s.bookid);
        }))
        return kLeave;
    if (!rows || rows->empty()) return kEnd;  // a failed statement ends the update too

    const std::string folder = programPath("book/" + std::to_string(s.bookid));
    for (const DownloadRow& row : *rows) {
        if (s.stopped() || !s.report(chapterText(row.zhangjiename))) return kLeave;

        // A chapter stored from another site is cut with that site's rule.
        const std::string chapterKey = geturlkey(row.zhangjieurl);
        if (chapterKey != key) {
            ds = getdsbykey(chapterKey);
            key = chapterKey;
        }
        if (!hasRule(ds)) continue;  // no rule for its site: it stays blank

        if (s.stopped()) return kLeave;
        const std::string page = opurl(row.zhangjieurl, nullptr, 1, 0);
        if (s.stopped()) return kLeave;
        std::string text = guizstr(page, ds[7]);
        if (s.stopped()) return kLeave;
        text = stoimg(text, s.bookid, row.zhangjieid, ds[8], ds[9],
                      [&s](const std::function<bool()>& write) {
                          bool ok = false;
                          return s.locked([&] { ok = write(); }) && ok;
                      });
        if (s.stopped()) return kLeave;
        text = guizstr(text, ds[10]);
        if (s.stopped()) return kLeave;
        if (text.empty()) continue;  // stays blank, fetched again next time

        const int count = zishutj(text);
        bool written = false;
        // File first, then its count, both after the last check: a stop never leaves a
        // file without its count.
        if (!s.locked([&] {
                const std::string path = folder + "/" + std::to_string(row.zhangjieid) + ".txt";
                written = makeDirs(folder) && writeFileAtomic(path, text + "\r\n") &&
                          lib.setChapterCount(s.bookid, row.zhangjieid, count);
            }))
            return kLeave;
        if (!written) return kEnd;
    }
    return kEnd;
}

TThreadDown::TThreadDown(Library& library, int bookid, int mode, std::string muluurl,
                         std::vector<int> selectedIds, std::shared_ptr<DownSink> sink)
    : shared_(std::make_shared<Shared>()) {
    shared_->library = &library;
    shared_->bookid = bookid;
    shared_->mode = mode;
    shared_->muluurl = std::move(muluurl);
    shared_->selectedIds = std::move(selectedIds);
    shared_->sink = std::move(sink);
}

TThreadDown::~TThreadDown() { stop(); }

void TThreadDown::start() {
    if (started_) return;
    started_ = true;
    {
        std::lock_guard<std::mutex> lock(shared_->exitMutex);
        shared_->exited = false;
    }
    try {
        std::thread([s = shared_] {
            Exit exit = kEnd;
            try {
                exit = execute(*s);
            } catch (...) {
                // Any failure of a step ends the update: the window must not stay running.
            }
            if (exit == kEnd) {
                try {
                    s->end();
                } catch (...) {
                }
            }
            s->markExited();
        }).detach();
    } catch (const std::system_error&) {
        shared_->markExited();
        shared_->end();
    }
}

void TThreadDown::stop() {
    std::lock_guard<std::recursive_mutex> lock(shared_->gate);
    shared_->state.store(kEnded);
}

int TThreadDown::updateState() const { return shared_->state.load(); }
int TThreadDown::bookid() const { return shared_->bookid; }
int TThreadDown::mode() const { return shared_->mode; }

bool TThreadDown::waitForExit(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(shared_->exitMutex);
    return shared_->exitCv.wait_for(lock, timeout, [&] { return shared_->exited; });
}

std::string TThreadDown::startNovelText(const std::string& booknameGbk) {
    return gbk("更新小说 ") + booknameGbk;
}
std::string TThreadDown::startText() { return gbk("开始更新..."); }
std::string TThreadDown::listText() { return gbk("更新章节列表..."); }
std::string TThreadDown::toFetchText() { return gbk("获取需要更新的章节列表..."); }
std::string TThreadDown::chapterText(const std::string& zhangjienameGbk) {
    return gbk("更新章节 ") + zhangjienameGbk + "...";
}
std::string TThreadDown::stoppedText() { return gbk("更新停止"); }

}  // namespace lumo
