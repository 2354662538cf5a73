#include "updating/tthreaddown.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "rules/chapterimages.h"
#include "rules/http.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "shell/settings.h"
#include "updating/chapterstore.h"
#include "updating/hostlimit.h"
#include "updating/jobstate.h"

namespace lumo {

// State shared by the object and its thread, so either may go first.
struct TThreadDown::Shared : JobState {
    explicit Shared(int most) : connections(most), hosts(most) {}

    Library* library = nullptr;
    int bookid = 0;
    int mode = 0;
    std::string muluurl;
    std::vector<int> selectedIds;
    std::shared_ptr<DownSink> sink;
    const int connections;
    HostLimit hosts;
    // A chapter could not be stored: the other fetches leave too and the update ends.
    std::atomic<bool> failed{false};

    // A check: stopped, or ending after a failure.
    bool halted() const { return stopped() || failed.load(); }
    void fail() {
        failed.store(true);
        hosts.wake();
    }

    bool report(std::string text) {
        return locked([&] { sink->status(1, std::move(text)); });
    }
};

namespace {

std::string gbk(const char* utf8) { return utf8ToGbk(utf8); }

bool hasRule(const std::vector<std::string>& ds) { return ds.size() == 11; }

// A place on a host's limit, given back once (early, or when the chapter's work is left).
class HostPlace {
  public:
    HostPlace(HostLimit& limit, std::string host) : limit_(limit), host_(std::move(host)) {}
    ~HostPlace() { giveBack(); }
    HostPlace(const HostPlace&) = delete;
    HostPlace& operator=(const HostPlace&) = delete;
    void giveBack() {
        if (held_) limit_.release(host_, status);
        held_ = false;
    }
    long status = -1;  // of the chapter page's answer; -1 while it was not asked for

  private:
    HostLimit& limit_;
    std::string host_;
    bool held_ = true;
};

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
    if (!hasRule(ds)) {
        if (s.mode == kListAndBlank && !s.locked([&] { s.sink->listFailed(noRuleText()); }))
            return kLeave;
        return kEnd;
    }

    if (s.mode == kListAndBlank) {
        if (s.stopped() || !s.report(listText())) return kLeave;
        const std::string page = opurl(s.muluurl, nullptr, 1, 0);
        if (s.stopped()) return kLeave;
        const std::string list = guizstr(page, ds[1]);
        if (s.stopped()) return kLeave;
        int added = 0;
        bool empty = false;
        if (!s.locked([&] {
                added = stozj(lib, list, s.bookid, ds);
                empty = added == 0 && !lib.newestChapter(s.bookid).row;
            }))
            return kLeave;
        // No page, or nothing in it: without a word the novel would just stay empty.
        if ((page.empty() || empty) && !s.locked([&] { s.sink->listFailed(listFailedText()); }))
            return kLeave;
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

    fetchChapters(s, *rows, key, ds);
    return s.stopped() ? kLeave : kEnd;
}

// One chapter, from its fetch to its file and count. False when the worker is to leave: a
// stop, or the update ending after a failure.
bool TThreadDown::fetchChapter(Shared& s, const DownloadRow& row, std::string& key,
                               std::vector<std::string>& ds) {
    // A chapter stored from another site is cut with that site's rule.
    const std::string chapterKey = geturlkey(row.zhangjieurl);
    if (chapterKey != key) {
        ds = getdsbykey(chapterKey);
        key = chapterKey;
    }
    if (!hasRule(ds))  // no rule for its site: it stays blank
        return !s.halted() && s.report(TThreadDown::chapterText(row.zhangjiename));

    // The status names the chapter once its fetch may begin.
    std::string host = hostOf(row.zhangjieurl);
    if (!s.hosts.acquire(host, [&s] { return s.halted(); })) return false;
    HostPlace place(s.hosts, std::move(host));
    if (s.halted() || !s.report(TThreadDown::chapterText(row.zhangjiename))) return false;
    if (s.halted()) return false;
    const std::string page = opurl(row.zhangjieurl, nullptr, 1, 0, &place.status);
    if (s.halted()) return false;
    std::string text = guizstr(page, ds[7]);
    if (s.halted()) return false;
    text = stoimg(text, s.bookid, row.zhangjieid, ds[8], ds[9],
                  [&s](const std::function<bool()>& write) {
                      bool ok = false;
                      return s.locked([&] { ok = write(); }) && ok;
                  });
    if (s.halted()) return false;
    text = guizstr(text, ds[10]);
    place.giveBack();
    if (s.halted()) return false;
    if (text.empty()) return true;  // stays blank, fetched again next time

    bool saved = false, written = false;
    // File first, then its count, both after the last check: a stop never leaves a
    // file without its count.
    if (!s.locked([&] {
            if (s.failed.load()) return;
            saved = true;
            const ChapterSave r =
                saveChapterText(*s.library, s.bookid, row.zhangjieid, text + "\r\n");
            written = r.written && r.counted;
            if (!written) s.failed.store(true);  // before another worker's save can start
        }))
        return false;
    if (!written) s.fail();  // wakes the workers waiting for a place
    return saved && written;
}

// The chapters in paix order, taken one at a time by up to `connections` workers: this thread
// and helpers it waits for. Each stores its chapter as soon as it has it; a chapter's place in
// the list does not depend on when it arrives.
void TThreadDown::fetchChapters(Shared& s, const std::vector<DownloadRow>& rows,
                                const std::string& listKey,
                                const std::vector<std::string>& listDs) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::string key = listKey;
        std::vector<std::string> ds = listDs;
        try {
            while (!s.halted()) {
                const size_t i = next.fetch_add(1);
                if (i >= rows.size() || !fetchChapter(s, rows[i], key, ds)) return;
            }
        } catch (...) {
            s.fail();  // a step that breaks ends the update, as on a single thread
        }
    };
    const size_t workers = std::min(rows.size(), static_cast<size_t>(s.connections));
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers, same work
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
}

TThreadDown::TThreadDown(Library& library, int bookid, int mode, std::string muluurl,
                         std::vector<int> selectedIds, std::shared_ptr<DownSink> sink,
                         int connections)
    : shared_(std::make_shared<Shared>(std::clamp(connections, 1, kMaxConnections))) {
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

void TThreadDown::stop() {
    shared_->stop();
    shared_->hosts.wake();  // a worker waiting for a place leaves at once
}

int TThreadDown::updateState() const { return shared_->state(); }
int TThreadDown::bookid() const { return shared_->bookid; }
int TThreadDown::mode() const { return shared_->mode; }
int TThreadDown::connections() const { return shared_->connections; }

int TThreadDown::connectionsFromText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return kDefaultConnections;
    return std::clamp(n, 1, kMaxConnections);
}

int TThreadDown::savedConnections() {
    const auto values = Settings::readFresh(programPath("config/set.ini"), {set::connections});
    return values ? connectionsFromText(values->at(0)) : kDefaultConnections;
}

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
std::string TThreadDown::noRuleText() {
    return gbk("章节列表获取失败：没有该网站的规则，请检查目录地址");
}
std::string TThreadDown::listFailedText() {
    return gbk("章节列表获取失败：网页打不开或不是目录页，请检查目录地址");
}

}  // namespace lumo
