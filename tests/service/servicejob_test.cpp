// Service jobs: the work runs on the job's thread, an exception ends only the job, and a stopped
// job's requests fail without reaching the service. Every request ends by its deadline.
#include "service/servicejob.h"

#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include "rules/http.h"
#include "service/serviceframe.h"
#include "service/webstack.h"
#include "service_fixture.h"
#include "support/loopback_server.h"
#include "support/trickle_server.h"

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

// Restores the service deadline when a test ends.
struct DeadlineFor {
    explicit DeadlineFor(Deadline d) { setServiceDeadline(d); }
    ~DeadlineFor() { setServiceDeadline(std::nullopt); }
};

TEST(ServiceDeadline, ATrickleFailsByItsDeadline) {
    TrickleServer trickle;
    const DeadlineFor deadline({std::chrono::milliseconds(300), 1 << 20});
    std::string body;
    EXPECT_FALSE(service::serviceRequest(trickle.server.url("/lp_login.php"),
                                         {"username=u", "password=p"}, body));
    EXPECT_EQ(body, "");
    // The client gave up: the body was never sent whole.
    EXPECT_TRUE(trickle.waitForHangUp());
    EXPECT_EQ(trickle.whole(), 0);
}

TEST(ServiceDeadline, ADownloadFasterThanTheLeastRateOutlastsIt) {
    // Eight parts of 256 KiB at a steady pace: longer than the base, each part earning 4 s.
    constexpr size_t kPart = 256 << 10;
    constexpr int kParts = 8;
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/program", [](const httplib::Request&, httplib::Response& res) {
            auto sent = std::make_shared<int>(0);
            res.set_chunked_content_provider(
                "application/octet-stream", [sent](size_t, httplib::DataSink& sink) {
                    if (*sent == kParts) {
                        sink.done();
                        return true;
                    }
                    if (*sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    const std::string part(kPart, 'x');
                    ++*sent;
                    return sink.write(part.data(), part.size());
                });
        });
    });
    const DeadlineFor deadline({std::chrono::milliseconds(1000), 64 << 10});
    std::string body;
    EXPECT_TRUE(service::serviceRequest(server.url("/program"), {}, body, 4u << 20));
    EXPECT_EQ(body.size(), kPart * kParts);
}

}  // namespace
}  // namespace lumo::test
