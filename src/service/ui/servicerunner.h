#pragma once
// Runs service calls as jobs on worker threads and hands each result to this object's thread
// (the GUI thread) with a queued call, so no window waits on a request.
#include <QObject>
#include <QPointer>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>

#include "service/servicejob.h"

namespace lumo::ui {

class ServiceRunner : public QObject {
    Q_OBJECT
  public:
    explicit ServiceRunner(QObject* parent = nullptr);
    // Stops every job and waits for their threads; results not handed on yet are dropped.
    ~ServiceRunner() override;

    // work() runs on a thread of its own and gives a Result; then(result) runs afterwards on
    // this object's thread, unless context has gone meanwhile. When work throws, the job ends
    // there and then gets `failure`.
    template <class Result, class Work, class Then>
    void run(Work work, QObject* context, Then then, Result failure = Result{}) {
        QPointer<QObject> ctx(context ? context : this);
        launch([work = std::move(work), ctx, then = std::move(then),
                failure = std::move(failure)]() -> std::function<void()> {
            std::optional<Result> result;
            try {
                result.emplace(work());
            } catch (...) {
            }
            return [ctx, then, result = result ? std::move(*result) : failure]() mutable {
                if (ctx) then(std::move(result));
            };
        });
    }

    // Jobs started whose result has not been handed on yet.
    int running() const { return static_cast<int>(jobs_.size()); }

    // Stops every running job: their requests fail at once and their results come as failures.
    void stopAll();

  signals:
    // running() went from 0 to 1 (true) or back to 0 (false).
    void busyChanged(bool busy);

  private:
    // work runs on the job's thread and gives what to run on this object's thread.
    void launch(std::function<std::function<void()>()> work);
    void finish(service::ServiceJob* job, const std::function<void()>& handOn);

    std::list<std::unique_ptr<service::ServiceJob>> jobs_;
};

}  // namespace lumo::ui
