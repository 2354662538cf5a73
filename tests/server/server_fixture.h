#pragma once
// An in-process service (and demo sites) on free loopback ports, with a client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/gbk.h"
#include "server/book_row.h"
#include "server/demo_sites.h"
#include "server/service_server.h"
#include "support/loopback_service.h"
#include "support/tempdir.h"

namespace lumo::test {

// Form encoding as the reader does it: every byte but letters and digits as %XX.
inline std::string enc(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string rowsForm(const std::vector<BookRow>& rows) {
    std::string f;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string n = std::to_string(i);
        f += "&bookname" + n + "=" + enc(rows[i].bookname) + "&authorname" + n + "=" +
             enc(rows[i].authorname) + "&booktype" + n + "=" + enc(rows[i].booktype) + "&downurl" +
             n + "=" + enc(rows[i].downurl);
    }
    return f + "&upcount=" + std::to_string(rows.size());
}

// The book records of a reply, read the way the reader reads them.
inline std::vector<BookRow> parseBooks(std::string body) {
    std::erase(body, '\r');
    std::erase(body, '\n');
    std::vector<BookRow> rows;
    static const std::string open[] = {"<book><bn>", "</bn><an>", "</an><bt>", "</bt><du>"};
    size_t p = 0;
    while ((p = body.find(open[0], p)) != std::string::npos) {
        BookRow r;
        std::string* fields[] = {&r.bookname, &r.authorname, &r.booktype, &r.downurl};
        const std::string close[] = {"</bn><an>", "</an><bt>", "</bt><du>", "</du></book>"};
        p += open[0].size();
        for (int k = 0; k < 4; ++k) {
            size_t e = body.find(close[k], p);
            if (e == std::string::npos) return rows;
            *fields[k] = body.substr(p, e - p);
            p = e + close[k].size();
        }
        rows.push_back(r);
    }
    return rows;
}

class ServiceFixture : public ::testing::Test {
  protected:
    // tune: changes to the options (limits) before the service starts.
    void startService(size_t maxBody = 1u << 20,
                      const std::function<void(ServiceOptions&)>& tune = nullptr) {
        ServiceOptions o = testServiceOptions(dir_.path());
        o.maxBody = maxBody;
        o.demoPort = demoPort_;
        if (tune) tune(o);
        std::string error;
        ASSERT_TRUE(service_.start(o, error)) << error;
        port_ = service_.port();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(30, 0);
    }

    void startDemo() {
        demo_ = std::make_unique<DemoSites>(dir_.path());
        std::string error;
        demoPort_ = demo_->bind("127.0.0.1", 0, error);
        ASSERT_GT(demoPort_, 0) << error;
        demoThread_ = std::thread([this] { demo_->run(); });
    }

    void TearDown() override {
        service_.stop();
        if (demo_) demo_->stop();
        if (demoThread_.joinable()) demoThread_.join();
    }

    void addUser(const std::string& name, const std::string& password) {
        ASSERT_TRUE(
            service_.server().store().addUser(name, service_.server().passwords().hash(password)));
    }

    // POST of a form body; the reply body, or "ERROR <status>" / "NO REPLY".
    std::string post(const std::string& path, const std::string& body,
                     const char* type = "application/x-www-form-urlencoded") {
        auto r = client_->Post(path.c_str(), body, type);
        if (!r) return "NO REPLY";
        if (r->status != 200) return "ERROR " + std::to_string(r->status);
        return r->body;
    }

    std::string get(const std::string& path, int* status = nullptr) {
        auto r = client_->Get(path.c_str());
        if (status) *status = r ? r->status : -1;
        return r ? r->body : "NO REPLY";
    }

    std::string account(const std::string& user, const std::string& password) {
        return "username=" + enc(user) + "&password=" + enc(password);
    }

    TempDir dir_;
    int port_ = 0;
    int demoPort_ = 8791;
    LoopbackService service_;
    std::unique_ptr<DemoSites> demo_;
    std::thread demoThread_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace lumo::test
