#pragma once
// How many chapter pages of one site an update asks for at once. Each host starts with the
// full allowance; an overloaded answer (429, 5xx) or no answer at all halves it, and it grows
// back by one after as many good answers in a row as it allows. A host never has more
// requests under way than its allowance, and the allowance never leaves 1..most.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lumo {

class HostLimit {
  public:
    explicit HostLimit(int most);

    // Waits for a free place on the host; false (nothing taken) once `cancelled` says so.
    // cancelled is asked under the limit's lock: it must not take other locks.
    bool acquire(const std::string& host, const std::function<bool()>& cancelled);
    // Frees a place taken with acquire, with the HTTP status of the answer (0: none came;
    // negative: nothing was asked, which changes nothing).
    void release(const std::string& host, long status);
    // Lets every waiting acquire ask `cancelled` again.
    void wake();

    int allowance(const std::string& host) const;
    int most() const { return most_; }

  private:
    struct Host {
        int allowance;
        int busy = 0;
        int goodRun = 0;  // good answers since the allowance last changed
    };
    Host& host(const std::string& name);

    const int most_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Host> hosts_;
};

// The host of an address as a limit counts it: scheme, host and port, lower case, without
// user information ("http://a.example:81" of "http://u@A.example:81/x"). The address itself
// when it has no "://".
std::string hostOf(std::string_view url);

// Whether an answer with this status means the host is overloaded or out of reach.
bool overloaded(long status);

}  // namespace lumo
