#include "updating/tthreaddown.h"

#include <functional>
#include <optional>
#include <utility>

#include "base/gbk.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "rules/chapterimages.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "updating/chapterstore.h"
#include "updating/jobstate.h"

namespace lumo {

// State shared by the object and its thread, so either may go first.
struct TThreadDown::Shared : JobState {
    Library* library = nullptr;
    int bookid = 0;
    int mode = 0;
    std::string muluurl;
    std::vector<int> selectedIds;
    std::shared_ptr<DownSink> sink;

    bool report(std::string text) {
        return locked([&] { sink->status(1, std::move(text)); });
    }
};

namespace {

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

bool hasRule(const std::vector<std::string>& ds) { return ds.size() == 11; }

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
    if (!s.locked([&] { removeNovelTemps(s.bookid); })) return kLeave;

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

        bool written = false;
        // File first, then its count, both after the last check: a stop never leaves a
        // file without its count.
        if (!s.locked([&] {
                const ChapterSave saved =
                    saveChapterText(lib, s.bookid, row.zhangjieid, text + "\r\n");
                written = saved.written && saved.counted;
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
    auto s = shared_;
    JobState::launch(
        s, [s] { return execute(*s) == kEnd; }, [s] { s->sink->finished(); });
}

void TThreadDown::stop() { shared_->stop(); }

int TThreadDown::updateState() const { return shared_->state(); }
int TThreadDown::bookid() const { return shared_->bookid; }
int TThreadDown::mode() const { return shared_->mode; }

bool TThreadDown::waitForExit(std::chrono::milliseconds timeout) const {
    return shared_->waitForExit(timeout);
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
