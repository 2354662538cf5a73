/*
 * Runs fetchRuleRefresh on its own thread and hands done the result, emptied once stop_ is set;
 * destruction sets stop_ and joins.
 */
#include "rules/upsetjob.h"

namespace lumo {

UpsetJob::UpsetJob(UpsetContext context, Done done) {
    thread_ = std::thread([this, context = std::move(context), done = std::move(done)] {
        auto refresh = fetchRuleRefresh(context, &stop_);
        if (stop_) refresh.reset();
        if (done) done(std::move(refresh));
    });
}

UpsetJob::~UpsetJob() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace lumo
