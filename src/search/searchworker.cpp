/*
 * Each worker searches one site on its own thread: it fills in the site's search address, fetches
 * the page, applies the site's patterns and reports rows and its end through the shared state.
 * gate serialises sink calls with end(); wakeMutex guards the finished counter the driver waits
 * on.
 */
#include "search/searchworker.h"

#include <algorithm>

#include "rules/http.h"
#include "rules/ruleeval.h"
#include "text/gbkfind.h"
#include "text/regexp.h"

namespace lumo::search {

bool SearchState::end() {
    std::lock_guard lock(gate);
    running = false;
    // running is cleared on every call, but only the first call reports searchEnded and returns
    // true.
    if (ended) return false;
    ended = true;
    if (sink) sink->searchEnded();
    return true;
}

TThreadSearchxx::TThreadSearchxx(std::shared_ptr<SearchState> state, int slot, size_t site)
    : state_(std::move(state)), slot_(slot), site_(site) {}

TThreadSearchxx::~TThreadSearchxx() {
    stop();
    join();
}

// started_ is set before the thread runs, so the driver's deadline check always reads a set start
// time.
void TThreadSearchxx::start() {
    started_ = state_->options.now();
    thread_ = std::thread([this] { run(); });
}

void TThreadSearchxx::join() {
    if (thread_.joinable()) thread_.join();
}

void TThreadSearchxx::run() {
    const SearchSite& site = state_->sites[site_];
    try {
        searchPage(site);
    } catch (...) {
        // A rule or pattern of the site that fails ends this site quietly.
    }
    {
        std::lock_guard lock(state_->gate);
        // The count sent is the search's total rows so far, not this site's.
        if (going() && state_->sink) state_->sink->searchSiteDone(site.name, state_->rows);
    }
    {
        // Setting finished_ and the counter under wakeMutex keeps the driver's predicate wait from
        // missing this finish.
        std::lock_guard lock(state_->wakeMutex);
        finished_ = true;
        ++state_->finished;
    }
    state_->wake.notify_all();
}

void TThreadSearchxx::searchPage(const SearchSite& site) {
    const SearchState& st = *state_;
    const SearchOptions& opt = st.options;
    const std::string& text = st.request.text;
    const bool byAuthor = st.request.byAuthor;
    // The result pattern is built before fetching, so a bad s[5] throws into run()'s catch without
    // any fetch.
    const RegExp re(site.s[5]);

    // s[3] is the author search address and s[2] the name one; [key] takes the raw text and
    // [enkey] its encoded form.
    std::string address = byAuthor ? site.s[3] : site.s[2];
    address = replaceAllGbk(address, "[key]", text);
    address = replaceAllGbk(address, "[enkey]", st.encoded);
    webpath() = getup(address);

    if (!going()) return;
    std::string page;
    if (auto client = creathttp(opt.timeoutMs)) {
        // A worker told to stop gives up its fetch, so its thread and socket go at once.
        client->setProgress([this, &opt](long long now, long long) {
            return going() && now <= static_cast<long long>(opt.maxPageBytes);
        });
        if (!client->fetch(address, {}, page)) page.clear();
    }
    // Line ends are removed so the site patterns see the page as one line.
    page.erase(
        std::remove_if(page.begin(), page.end(), [](char c) { return c == '\r' || c == '\n'; }),
        page.end());

    if (!going()) return;
    page = guizstr(page, site.s[4]);

    const auto matches = re.Execute(page);
    size_t added = 0;
    for (const auto& m : matches) {
        if (!going() || added >= opt.maxRowsPerSite) return;
        const std::string test = trimBlanks(regsp(byAuthor ? site.s[7] : site.s[6], m.submatches));
        if (findGbk(test, text) == std::string::npos) continue;
        // exact is read from the state at each match, so setExact takes effect mid-search.
        if (state_->exact && test != text) continue;
        SearchResult row;
        row.name = capGbk(trimBlanks(regsp(site.s[6], m.submatches)), opt.maxFieldBytes);
        row.site = capGbk(site.name, opt.maxFieldBytes);
        row.author = capGbk(trimBlanks(regsp(site.s[7], m.submatches)), opt.maxFieldBytes);
        row.latest = capGbk(trimBlanks(regsp(site.s[8], m.submatches)), opt.maxFieldBytes);
        row.url = capGbk(trimBlanks(regsp(site.s[9], m.submatches)), opt.maxUrlBytes);
        std::lock_guard lock(state_->gate);
        // The total cap is checked and rows counted under gate, so concurrent workers together
        // list at most maxRowsTotal rows.
        if (!going() || static_cast<size_t>(state_->rows) >= opt.maxRowsTotal) return;
        ++state_->rows;
        ++added;
        if (state_->sink) state_->sink->searchRow(row, state_->rows);
    }
}

}  // namespace lumo::search
