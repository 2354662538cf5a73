// Service jobs: the work runs on the job's thread, an exception ends only the job, and a stopped
// job's requests fail without reaching the service.
#include "service/servicejob.h"

#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include "service/serviceframe.h"
#include "service/webstack.h"
#include "service_fixture.h"
#include "support/loopback_server.h"

namespace lumo::test {
namespace {

class JobTest : public ::testing::Test {
  protected:
    std::string url() const { return server_.url("/x"); }

    std::atomic<int> hits_{0};
    LoopbackServer server_{[this](httplib::Server& s) {
        s.Get("/x", [this](const httplib::Request&, httplib::Response& res) {
            ++hits_;
            res.set_content("<ok>", "text/plain");
        });
    }};
};

TEST_F(JobTest, WorkRunsOnItsThreadAndHandsItsResultOn) {
    std::promise<std::pair<std::string, bool>> result;
    const auto caller = std::this_thread::get_id();
    {
        service::ServiceJob job([&] {
            std::string body;
            bool ok = service::serviceRequest(url(), {}, body);
            result.set_value({body, ok && std::this_thread::get_id() != caller});
        });
        auto [body, ok] = result.get_future().get();
        EXPECT_TRUE(ok);
        EXPECT_EQ(body, "<ok>");
    }
    EXPECT_EQ(hits_, 1);
    EXPECT_FALSE(service::jobStopped());  // outside a job nothing is stopped
}

TEST_F(JobTest, AStoppedJobReachesNoServiceAndAThrowingJobEndsAlone) {
    std::promise<void> started, stopped;
    std::promise<bool> requested;
    service::ServiceJob job([&] {
        started.set_value();
        stopped.get_future().wait();
        std::string body;
        requested.set_value(service::serviceRequest(url(), {}, body) || !body.empty());
    });
    started.get_future().wait();
    job.stop();
    stopped.set_value();
    EXPECT_FALSE(requested.get_future().get());
    EXPECT_EQ(hits_, 0);

    std::promise<void> thrown;
    {
        service::ServiceJob bad([&] {
            thrown.set_value();
            throw std::runtime_error("bad reply");
        });
        thrown.get_future().wait();
    }
    SUCCEED();  // the process is still here
}

}  // namespace
}  // namespace lumo::test
