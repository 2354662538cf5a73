#pragma once
// What a search reports. The calls come from the search's own threads, one at a time and in
// the order the workers deliver; a window forwards each to its thread with a queued call.
// A call must not stop or start a search itself (queue that too).
#include <string>

namespace lumo::search {

// One found novel (GBK texts, blanks trimmed, sizes capped).
struct SearchResult {
    std::string name;    // "书名"
    std::string site;    // "网站"
    std::string author;  // "作者"
    std::string latest;  // "最新章节"
    std::string url;     // "目录地址"
};

class SearchSink {
  public:
    virtual ~SearchSink() = default;
    // A row for the result list; `count` is the number of rows this search has listed.
    virtual void searchRow(const SearchResult& row, int count) = 0;
    // A site has answered: panel 0 "当前已搜索完 <site> ……", panel 1 "共有 <count> 条记录".
    virtual void searchSiteDone(const std::string& siteGbk, int count) = 0;
    // The search is over (every site answered or timed out, or it was stopped): panel 0
    // "搜索结束！", the button back to "搜索". Comes exactly once; nothing follows it. After a
    // stop() it comes from the thread that called stop(), before stop() returns.
    virtual void searchEnded() = 0;
};

}  // namespace lumo::search
