/*
 * Keeps, for each host, how many requests are under way and how many are allowed, all under one
 * mutex. acquire blocks on a shared condition variable until the host has room. release frees the
 * place, adjusts the allowance from the answer's status, and then wakes every waiter.
 */
#include "updating/hostlimit.h"

#include <algorithm>
#include <cctype>

namespace lumo {

HostLimit::HostLimit(int most) : most_(std::max(1, most)) {}

HostLimit::Host& HostLimit::host(const std::string& name) {
    auto it = hosts_.find(name);
    if (it == hosts_.end()) it = hosts_.emplace(name, Host{most_}).first;
    return it->second;
}

bool HostLimit::acquire(const std::string& name, const std::function<bool()>& cancelled) {
    std::unique_lock<std::mutex> lock(mutex_);
    Host& h = host(name);  // map nodes stay where they are
    // The predicate is tested again after every wake, so a wake from another host's release or
    // from wake() only makes this waiter check again.
    cv_.wait(lock, [&] { return cancelled() || h.busy < h.allowance; });
    if (cancelled()) return false;
    ++h.busy;
    return true;
}

void HostLimit::release(const std::string& name, long status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Host& h = host(name);
        h.busy = std::max(0, h.busy - 1);
        if (overloaded(status)) {
            h.allowance = std::max(1, h.allowance / 2);
            h.goodRun = 0;
        } else if (status >= 200 && status <= 299 && h.allowance < most_) {
            if (++h.goodRun >= h.allowance) {
                ++h.allowance;
                h.goodRun = 0;
            }
        }
    }
    cv_.notify_all();
}

void HostLimit::wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }  // a waiter is either asleep or sees the change
    cv_.notify_all();
}

int HostLimit::allowance(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hosts_.find(name);
    return it == hosts_.end() ? most_ : it->second.allowance;
}

std::string hostOf(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    size_t end = url.find_first_of("/?#\\", scheme + 3);
    if (end == std::string_view::npos) end = url.size();
    std::string_view authority = url.substr(scheme + 3, end - scheme - 3);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string out(url.substr(0, scheme + 3));
    out += authority;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool overloaded(long status) { return status == 0 || status == 429 || status >= 500; }

}  // namespace lumo
