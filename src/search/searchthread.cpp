/*
 * The driver thread loops over a shared SearchState: it frees slots whose worker finished, tells
 * workers past the site time to stop and moves them to an overdue list, fills free slots with the
 * next site, then sleeps until a worker finishes, stop() is called or the cycle elapses. It ends
 * when all sites were handed out and no slot is busy, or on a stop.
 */
#include "search/searchthread.h"

#include <algorithm>
#include <charconv>

namespace lumo::search {

TThreadSearch::TThreadSearch(std::vector<SearchSite> sites, SearchRequest request,
                             SearchOptions options, std::shared_ptr<SearchSink> sink)
    : state_(std::make_shared<SearchState>()) {
    state_->sites = std::move(sites);
    state_->encoded = encodestr(request.text);
    state_->exact = request.exact;
    state_->request = std::move(request);
    // Out-of-range options are clamped, not refused: an sscount of 0 runs one slot and 50 runs
    // ten.
    options.sscount = std::clamp(options.sscount, 1, 10);
    // A site's deadline follows ssout, and stays bounded whatever the options say.
    options.timeoutMs = std::clamp(options.timeoutMs, 1, kMaxTimeoutMs);
    options.graceMs = std::clamp(options.graceMs, 0, kMaxGraceMs);
    state_->options = options;
    state_->sink = std::move(sink);
}

TThreadSearch::~TThreadSearch() {
    stop();
    // The driver holds its own share of the state, so it is detached and left to finish after the
    // stop.
    if (driver_.joinable()) driver_.detach();
}

void TThreadSearch::start() {
    // A second start() does nothing while the driver thread is still joinable.
    if (driver_.joinable()) return;
    driver_ = std::thread(&TThreadSearch::drive, state_);
}

void TThreadSearch::stop() {
    state_->end();
    // Taking the lock orders the wake after a driver that is about to wait has begun waiting.
    { std::lock_guard lock(state_->wakeMutex); }
    state_->wake.notify_all();
}

void TThreadSearch::setExact(bool exact) { state_->exact = exact; }

bool TThreadSearch::running() const { return state_->running; }

void TThreadSearch::wait() {
    if (driver_.joinable()) driver_.join();
}

void TThreadSearch::drive(std::shared_ptr<SearchState> state) {
    const SearchOptions& opt = state->options;
    const auto longest = opt.siteTime();
    std::vector<std::unique_ptr<TThreadSearchxx>> slots(static_cast<size_t>(opt.sscount));
    std::vector<std::unique_ptr<TThreadSearchxx>> overdue;  // told to stop, not waited for
    size_t next = 0;
    unsigned seen = 0;
    while (state->running) {
        const auto now = opt.now();
        bool busy = false;
        for (size_t i = 0; i < slots.size(); ++i) {
            auto& w = slots[i];
            if (w && w->finished()) {
                w->join();
                w.reset();
            } else if (w && now - w->started() >= longest) {
                w->stop();
                overdue.push_back(std::move(w));
            }
            if (!w && next < state->sites.size()) {
                w = std::make_unique<TThreadSearchxx>(state, static_cast<int>(i), next++);
                w->start();
            }
            busy = busy || w;
        }
        // With no sites the first pass breaks here and end() reports searchEnded at once.
        if (!busy && next >= state->sites.size()) break;
        // Overdue workers that have ended by now are released as we go.
        std::erase_if(overdue, [](const auto& w) { return w->finished(); });
        std::unique_lock lock(state->wakeMutex);
        // The predicate catches a finish that came before the wait; the cycle time-out still wakes
        // the loop to check deadlines.
        state->wake.wait_for(lock, opt.cycle,
                             [&] { return state->finished != seen || !state->running; });
        seen = state->finished;
    }
    state->end();
    for (auto& w : slots)
        if (w) w->stop();
    for (auto& w : overdue) w->stop();
    // Every worker has been told to stop and gives up its fetch; they end shortly.
    slots.clear();
    overdue.clear();
}

namespace {

int wholeNumber(const std::string& text, int lo, int hi, int fallback) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // The whole text must be a number: "12a" or " 5" give the fallback, while "-3" is clamped to
    // lo.
    if (r.ec != std::errc() || r.ptr != end) return fallback;
    return std::clamp(v, lo, hi);
}

}  // namespace

SearchOptions optionsFromSettings(const std::string& sscount, const std::string& ssout) {
    SearchOptions o;
    o.sscount = wholeNumber(sscount, 1, 10, 5);
    // ssout is in seconds: "45" gives 30000 ms, an empty text 10000 ms.
    o.timeoutMs = wholeNumber(ssout, 1, kMaxTimeoutMs / 1000, 10) * 1000;
    return o;
}

}  // namespace lumo::search
