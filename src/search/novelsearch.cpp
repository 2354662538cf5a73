/*
 * Keeps the enabled site list and at most one TThreadSearch. Each start() stops the previous
 * search, rebuilds sites_ through loadss() only when the shared reload mark is set, then starts a
 * fresh driver with the current options and sink.
 */
#include "search/novelsearch.h"

#include "base/files.h"
#include "base/paths.h"
#include "rules/ruleeval.h"
#include "rules/rulefile.h"

namespace lumo::search {

NovelSearch::NovelSearch(std::shared_ptr<SearchSink> sink)
    : sink_(std::move(sink)),
      searchsetText_([] { return readtxt(programPath("db/searchset.dat")); }),
      block0_([] { return getsetstr(0); }) {}

NovelSearch::~NovelSearch() { stop(); }

void NovelSearch::setSources(std::function<std::string()> searchsetText,
                             std::function<std::string()> block0) {
    searchsetText_ = std::move(searchsetText);
    block0_ = std::move(block0);
    // New sources make sites_ stale, so the next loadss() rebuilds even if nothing was saved.
    reloadMark() = true;
}

void NovelSearch::loadss() {
    // exchange reads and clears the mark in one step, so one set mark gives one rebuild.
    if (!reloadMark().exchange(false)) return;
    sites_ = enabledSites(searchsetText_(), block0_());
}

bool NovelSearch::start(const std::string& textGbk, bool byAuthor, bool exact) {
    if (trimBlanks(textGbk).empty()) return false;
    stop();
    loadss();
    search_ = std::make_unique<TThreadSearch>(sites_, SearchRequest{textGbk, byAuthor, exact},
                                              options_, sink_);
    search_->start();
    return true;
}

void NovelSearch::stop() {
    if (search_) search_->stop();
}

void NovelSearch::setExact(bool exact) {
    if (search_) search_->setExact(exact);
}

bool NovelSearch::running() const { return search_ && search_->running(); }

void NovelSearch::wait() {
    if (search_) search_->wait();
}

}  // namespace lumo::search
