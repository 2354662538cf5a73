#pragma once
// The search half of the add-novel dialog (Tsbform) without its widgets: the enabled site
// list (sslv), rebuilt when the reload mark is set, and the one search that may run.
// UI thread only; reports reach the sink from the search's threads.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/searchsink.h"
#include "search/searchsites.h"
#include "search/searchthread.h"

namespace lumo::search {

class NovelSearch {
  public:
    explicit NovelSearch(std::shared_ptr<SearchSink> sink);
    ~NovelSearch();  // stops a running search
    NovelSearch(const NovelSearch&) = delete;
    NovelSearch& operator=(const NovelSearch&) = delete;

    // Where the list file and block 0 come from (default: db/searchset.dat and getsetstr(0)).
    void setSources(std::function<std::string()> searchsetText,
                    std::function<std::string()> block0);
    // Slots, time-out and bounds of the next search (see optionsFromSettings).
    void setOptions(const SearchOptions& options) { options_ = options; }

    // Rebuilds the site list if the reload mark is set (and clears the mark).
    void loadss();
    const std::vector<SearchSite>& sites() const { return sites_; }

    // "搜索": starts a search for the text as typed (GBK) by name or author. False, and
    // nothing happens, when the text is empty after trimming blanks. A search still
    // running is stopped first.
    bool start(const std::string& textGbk, bool byAuthor, bool exact);
    // "停止" and closing the dialog.
    void stop();
    void setExact(bool exact);
    bool running() const;
    // Waits until the last search's threads have ended (tests, the command line).
    void wait();

  private:
    std::shared_ptr<SearchSink> sink_;
    std::function<std::string()> searchsetText_;
    std::function<std::string()> block0_;
    SearchOptions options_;
    std::vector<SearchSite> sites_;
    std::unique_ptr<TThreadSearch> search_;
};

}  // namespace lumo::search
