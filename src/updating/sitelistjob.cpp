/*
 * Wraps one site-list command in a JobState. The object owns a shared_ptr to Shared, and both
 * thread lambdas hold copies, so the state outlives the SiteListJob if its thread is still running
 * when the object is destroyed. execute fetches and cuts the list page outside the gate, then
 * stores the result under it. The finish lambda hands the stored entry to the sink.
 */
#include "updating/sitelistjob.h"

#include <utility>
#include <vector>

#include "rules/http.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"
#include "updating/chapterstore.h"
#include "updating/jobstate.h"

namespace lumo {

struct SiteListJob::Shared : JobState {
    Library* library = nullptr;
    Kind kind = Kind::SyncOrder;
    int bookid = 0;
    std::string muluurl;
    int zhangjieid = 0;
    std::string rowUrl;
    std::shared_ptr<SiteJobSink> sink;
    std::optional<ChapterEntry> entry;
};

SiteListJob::SiteListJob(Library& library, Kind kind, int bookid, std::string muluurl,
                         int zhangjieid, std::string rowUrl, std::shared_ptr<SiteJobSink> sink)
    : shared_(std::make_shared<Shared>()) {
    shared_->library = &library;
    shared_->kind = kind;
    shared_->bookid = bookid;
    shared_->muluurl = std::move(muluurl);
    shared_->zhangjieid = zhangjieid;
    shared_->rowUrl = std::move(rowUrl);
    shared_->sink = std::move(sink);
}

SiteListJob::~SiteListJob() { stop(); }

void SiteListJob::start() {
    if (started_) return;
    started_ = true;
    auto s = shared_;
    JobState::launch(
        s, [s] { return execute(*s); },
        [s] {
            // Moving the entry out is possible because finish runs at most once, after execute has
            // set the entry under the gate.
            if (s->sink) s->sink->finished(std::move(s->entry));
        });
}

void SiteListJob::stop() { shared_->stop(); }
bool SiteListJob::running() const { return !shared_->stopped(); }
bool SiteListJob::waitForExit(std::chrono::milliseconds timeout) const {
    return shared_->waitForExit(timeout);
}
SiteListJob::Kind SiteListJob::kind() const { return shared_->kind; }
int SiteListJob::bookid() const { return shared_->bookid; }
int SiteListJob::zhangjieid() const { return shared_->zhangjieid; }

bool SiteListJob::execute(Shared& s) {
    const std::vector<std::string> fields = getdsbykey(geturlkey(s.muluurl));
    // Returning true still reaches the sink, with entry left as nullopt.
    if (fields.empty()) return true;  // no rule for the site: nothing to do
    if (s.stopped()) return false;
    // The novel's list text: its list page cut by the rule's s1.
    std::string list;
    // With fewer than two fields the list stays empty, and the store below is still called with
    // it.
    if (fields.size() >= 2) {
        const std::string page = opurl(s.muluurl, nullptr, 1);
        if (s.stopped()) return false;
        list = guizstr(page, fields[1]);
        if (s.stopped()) return false;
    }
    Library& lib = *s.library;
    return s.locked([&] {
        if (s.kind == Kind::SyncOrder)
            stozjpx(lib, list, s.bookid, fields);
        else
            s.entry = regetzjfjnm(lib, list, s.bookid, s.zhangjieid, s.rowUrl, fields);
    });
}

}  // namespace lumo
