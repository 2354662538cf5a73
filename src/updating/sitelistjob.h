#pragma once
// The site commands of the chapter list as core jobs: "同步网络顺序" (the novel's chapters take
// the order of its site list) and "章节名称及分卷名称" (one chapter's name and volume read from
// the site list again). Each fetches the novel's list page and stores what it finds on a
// thread of its own, with the update worker's machinery (JobState): a stop, the gate, a sink.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "rules/chapterimport.h"

namespace lumo {

class Library;

// Receives the end of a job, on the job's thread: hand it over with a queued call.
struct SiteJobSink {
    virtual ~SiteJobSink() = default;
    // The job ended on its own (a failure included). entry: the name and volume the reread
    // stored; nullopt for the order, or when nothing was stored. Never called after stop().
    virtual void finished(std::optional<ChapterEntry> entry) = 0;
};

class SiteListJob {
  public:
    enum class Kind { SyncOrder, Reread };

    // muluurl: the novel's list page (its site rule is looked up from it). zhangjieid and
    // rowUrl: the chapter a reread reads again (unused by SyncOrder). The library must stay
    // alive until the job ends or stop() has returned.
    SiteListJob(Library& library, Kind kind, int bookid, std::string muluurl, int zhangjieid,
                std::string rowUrl, std::shared_ptr<SiteJobSink> sink);
    // Stops the job (the thread runs on detached and leaves at its next check).
    ~SiteListJob();
    SiteListJob(const SiteListJob&) = delete;
    SiteListJob& operator=(const SiteListJob&) = delete;

    // Starts the thread (once).
    void start();
    // Never waits for the fetch, only for a store under way; afterwards the job touches
    // neither the library nor the sink again.
    void stop();
    bool running() const;
    bool waitForExit(std::chrono::milliseconds timeout) const;

    Kind kind() const;
    int bookid() const;
    int zhangjieid() const;

  private:
    struct Shared;
    // The fetch, the list rule and the templates run on the job's one thread: the page base
    // belongs to it. True: end through the sink; false: stopped.
    static bool execute(Shared& s);

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

}  // namespace lumo
