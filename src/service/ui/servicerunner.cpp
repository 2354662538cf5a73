#include "service/ui/servicerunner.h"

#include <QMetaObject>

namespace lumo::ui {

ServiceRunner::ServiceRunner(QObject* parent) : QObject(parent) {}

ServiceRunner::~ServiceRunner() {
    // Stop them all first, so the waits below overlap.
    stopAll();
    jobs_.clear();
}

void ServiceRunner::stopAll() {
    for (auto& job : jobs_) job->stop();
}

void ServiceRunner::launch(std::function<std::function<void()>()> work) {
    // The job's thread only posts to this object, which waits for that thread before it goes.
    auto holder = std::make_shared<service::ServiceJob*>(nullptr);
    auto job = std::make_unique<service::ServiceJob>([this, work = std::move(work), holder] {
        std::function<void()> handOn = work();
        QMetaObject::invokeMethod(
            this, [this, holder, handOn = std::move(handOn)] { finish(*holder, handOn); },
            Qt::QueuedConnection);
    });
    *holder = job.get();
    jobs_.push_back(std::move(job));
    if (jobs_.size() == 1) emit busyChanged(true);
}

void ServiceRunner::finish(service::ServiceJob* job, const std::function<void()>& handOn) {
    // The job goes first: what it hands on may open a modal box for a while.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->get() == job) {
            jobs_.erase(it);
            break;
        }
    }
    if (jobs_.empty()) emit busyChanged(false);
    if (handOn) handOn();
}

}  // namespace lumo::ui
