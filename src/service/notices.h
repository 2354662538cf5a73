#pragma once
// The rotating text notices of the status area (txtadv).
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "service/serviceframe.h"

namespace lumo::service {

struct Notice {
    std::string text;  // GBK, shown as plain text
    std::string url;   // opened in the user's browser when the label is clicked; may be empty
    bool operator==(const Notice&) const = default;
};

inline constexpr size_t kMaxNotices = 100;
inline constexpr size_t kMaxNoticeField = 4096;

// The notice records of an lp_txtadv.php reply, in order (capped as above).
std::vector<Notice> parseNotices(std::string_view body);

// lp_txtadv.php fetched with GET and read; empty on any failure. Blocks for the request.
std::vector<Notice> fetchNotices(const ServiceFrame& frame);

// The notice lists of the process and their rotation. GUI thread.
class NoticeRotation {
  public:
    static constexpr int kIntervalEmpty = 600000;  // ms: try the service again in ten minutes
    static constexpr int kIntervalShown = 60000;   // ms: the next notice in a minute

    // True until notices were taken: the tick then fetches (fetchNotices on a worker) and
    // hands the result to fill before calling txtadv.
    bool empty() const { return notices_.empty(); }
    // Takes the fetched notices when none are held yet (the lists are filled once per run).
    void fill(std::vector<Notice> notices);

    // One tick: when notices are held, the first is shown (it becomes the current one and moves
    // to the end) and the next tick comes in a minute; without notices, in ten minutes and
    // nothing is shown.
    struct Step {
        int intervalMs = kIntervalEmpty;
        bool shown = false;
        Notice notice;  // what txtadvlab shows, when shown
    };
    Step txtadv();

    // The address of the notice shown last (txtadvlabClick opens it when not empty).
    const std::string& currentUrl() const { return current_; }

  private:
    std::deque<Notice> notices_;
    std::string current_;
};

}  // namespace lumo::service
