/*
 * Reads the txtadv reply into text/url notices and rotates them. fill takes a batch only while
 * none is held. Each txtadv call shows the front notice, records its url as the current one and
 * moves it to the back, so the notices cycle in order.
 */
#include "service/notices.h"

#include "service/replies.h"

namespace lumo::service {

std::vector<Notice> parseNotices(std::string_view body) {
    std::vector<Notice> out;
    for (auto& f : recordList(body, {"<adv><advtxt>", "</advtxt><advurl>", "</advurl></adv>"},
                              kMaxNotices, kMaxNoticeField))
        out.push_back({std::move(f[0]), std::move(f[1])});
    return out;
}

std::vector<Notice> fetchNotices(const ServiceFrame& frame) {
    return parseNotices(serviceText(frame.url(address::txtadv)));
}

void NoticeRotation::fill(std::vector<Notice> notices) {
    if (!notices_.empty()) return;
    for (auto& n : notices) notices_.push_back(std::move(n));
}

NoticeRotation::Step NoticeRotation::txtadv() {
    Step step;
    if (notices_.empty()) return step;
    step.intervalMs = kIntervalShown;
    step.shown = true;
    // The notice is copied into the step before the front element is moved to the end.
    step.notice = notices_.front();
    current_ = step.notice.url;
    notices_.push_back(std::move(notices_.front()));
    notices_.pop_front();
    return step;
}

}  // namespace lumo::service
