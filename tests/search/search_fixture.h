#pragma once
// Search sites on loopback: a GBK site searched with "[key]" and a UTF-8 site searched with
// "[enkey]", both answering with the same small catalogue (the search filters by itself),
// and a sink that records what a search reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "search/searchsink.h"
#include "search/searchworker.h"
#include "support/loopback_server.h"

namespace lumo::test {

inline std::string g(const std::string& utf8) { return utf8ToGbk(utf8); }

struct Novel {
    std::string name, author, latest;  // UTF-8
};

inline const std::vector<Novel>& catalogue() {
    static const std::vector<Novel> novels = {
        {"abc", "墨客", "第九章 归来"},
        {"abc 2", "青衫", "第三章 远行"},
        {"ab", "墨客", "第一章 初见"},
        {"星辰之海", "墨客", "第十二章 潮汐"},
    };
    return novels;
}

// One <sw> record: name, then s0..s10.
inline std::string siteRecord(const std::string& name, const std::array<std::string, 11>& s) {
    std::string r = "<sw><wn>" + name + "</wn>";
    for (int n = 0; n <= 10; ++n) {
        const std::string k = std::to_string(n);
        r += "<s" + k + ">" + s[n] + "</s" + k + ">";
    }
    return r + "</sw>";
}

// The GBK site's record (GBK text): "[key]" in its addresses.
inline std::string gbkRecord(const std::string& nameUtf8, const std::string& key,
                             const std::string& base) {
    return siteRecord(
        g(nameUtf8),
        {base, key, base + "gbk/search?type=name&key=[key]",
         base + "gbk/search?type=author&key=[key]", "{{1}}<table class=\"grid\">{{t}}</table>",
         "<tr><td><a href=\"(.*?)\">(.*?)</a></td><td>(.*?)</td><td>(.*?)</td></tr>", "$2", "$3",
         "$4", "[webpath]$1", ""});
}

// The UTF-8 site's record: "[enkey]" in its addresses, the page converted to GBK first.
inline std::string utf8Record(const std::string& nameUtf8, const std::string& key,
                              const std::string& base) {
    return siteRecord(g(nameUtf8), {base, key, base + "utf8/search?by=title&q=[enkey]",
                                    base + "utf8/search?by=author&q=[enkey]",
                                    "{{0}}2{{t}}{{br}}{{1}}<ol class=\"hits\">{{t}}</ol>",
                                    "<li><a href=\"(.*?)\">(.*?)</a> / <span>(.*?)</span> / "
                                    "<em>(.*?)</em></li>",
                                    "$2", "$3", "$4", base + "utf8$1", ""});
}

inline std::string gbkPage() {
    std::string h = "<html><body><table class=\"grid\">\r\n";
    int id = 1;
    for (const auto& n : catalogue())
        h += "<tr><td><a href=\"book/" + std::to_string(id++) + "/\">" + n.name + "</a></td><td>" +
             n.author + "</td><td>" + n.latest + "</td></tr>\r\n";
    return g(h + "</table></body></html>\r\n");
}

inline std::string utf8Page() {
    std::string h = "<html><body><ol class=\"hits\">\n";
    int id = 1;
    for (const auto& n : catalogue())
        h += "<li><a href=\"/books/" + std::to_string(id++) + "/\">" + n.name + "</a> / <span>" +
             n.author + "</span> / <em>" + n.latest + "</em></li>\n";
    return h + "</ol></body></html>\n";
}

// A door a handler waits at until the test opens it (at most 30 s, so nothing hangs).
class Door {
  public:
    void wait() {
        std::unique_lock l(m_);
        cv_.wait_for(l, std::chrono::seconds(30), [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard l(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool isOpen() {
        std::lock_guard l(m_);
        return open_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A search's time, moved on only by the test, so a site's deadline passes without waiting
// for it. Counts how often it was read: once every site has been handed out only the driver
// reads it, at the start of each cycle, so two reads after a move mean that a whole cycle
// has looked at the new time.
class ManualClock {
  public:
    search::SearchClock clock() const {
        return [s = state_] {
            std::lock_guard l(s->m);
            ++s->reads;
            s->cv.notify_all();
            return s->now;
        };
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard l(state_->m);
        state_->now += by;
    }
    // Waits (at most 30 s) until the time has been read `n` more times from now on.
    bool waitReads(unsigned n) {
        std::unique_lock l(state_->m);
        const unsigned target = state_->reads + n;
        return state_->cv.wait_for(l, std::chrono::seconds(30),
                                   [&] { return state_->reads >= target; });
    }

  private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::chrono::steady_clock::time_point now{};
        unsigned reads = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Serves /gbk/search, /utf8/search and /slow/search (waits at the door); records the raw
// key each one received.
class SearchSites {
  public:
    SearchSites()
        : server_([this](httplib::Server& s) {
              s.Get("/gbk/search", [this](const httplib::Request& q, httplib::Response& r) {
                  note("gbk", q.get_param_value("key"));
                  r.set_content(gbkPage(), "text/html; charset=gbk");
              });
              s.Get("/utf8/search", [this](const httplib::Request& q, httplib::Response& r) {
                  note("utf8", q.get_param_value("q"));
                  r.set_content(utf8Page(), "text/html; charset=utf-8");
              });
              s.Get("/slow/gbk/search", [this](const httplib::Request& q, httplib::Response& r) {
                  note("slow", q.get_param_value("key"));
                  door.wait();
                  r.set_content(gbkPage(), "text/html; charset=gbk");
              });
          }) {}
    ~SearchSites() { door.open(); }

    std::string base() const { return server_.baseUrl(); }
    std::string slowBase() const { return server_.baseUrl() + "slow/"; }
    std::vector<std::pair<std::string, std::string>> received() {
        std::lock_guard l(m_);
        return received_;
    }
    // Waits (at most 30 s) until `n` requests have come.
    bool waitReceived(size_t n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(30), [&] { return received_.size() >= n; });
    }
    Door door;

  private:
    void note(const std::string& site, const std::string& key) {
        {
            std::lock_guard l(m_);
            received_.emplace_back(site, key);
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> received_;
    LoopbackServer server_;
};

// What a search reported, in order.
class RecordingSink : public search::SearchSink {
  public:
    struct Event {
        char kind;  // 'r' row, 's' site done, 'e' ended
        search::SearchResult row;
        std::string site;
        int count = 0;
    };
    void searchRow(const search::SearchResult& row, int count) override {
        push({'r', row, {}, count});
    }
    void searchSiteDone(const std::string& site, int count) override {
        push({'s', {}, site, count});
    }
    void searchEnded() override { push({'e', {}, {}, 0}); }

    std::vector<Event> events() {
        std::lock_guard l(m_);
        return events_;
    }
    std::vector<search::SearchResult> rows() {
        std::vector<search::SearchResult> out;
        for (const auto& e : events())
            if (e.kind == 'r') out.push_back(e.row);
        return out;
    }
    // Waits (at most 30 s) until `done` holds for the events so far.
    template <class F>
    bool waitFor(F done) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(30), [&] { return done(events_); });
    }
    bool waitEnded() {
        return waitFor([](const std::vector<Event>& ev) {
            for (const auto& e : ev)
                if (e.kind == 'e') return true;
            return false;
        });
    }

  private:
    void push(Event e) {
        {
            std::lock_guard l(m_);
            events_.push_back(std::move(e));
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/lumo-search-test.XXXXXX";
        path_ = mkdtemp(tmpl);
        path_ += "/";
    }
    ~TempDir() { DeleteDir(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace lumo::test
