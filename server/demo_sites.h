#pragma once
// The demo novel sites on one address: a GBK site under /gbk/ (reached as 127.0.0.1) and
// a UTF-8 site under /utf8/ (reached as localhost), for trying the program on one machine.
// POST /admin/grow, from a loopback peer only, publishes one more chapter of the growing novel.
#include <string>

#include "server/demo_catalogue.h"
#include "server/http_server.h"

namespace lumo {

class DemoSites {
  public:
    explicit DemoSites(const std::string& dataDir);

    // Binds the address; port 0 takes a free port. The bound port, or -1 with a reason.
    int bind(const std::string& host, int port, std::string& error);
    // Serves until stop(); call after bind.
    void run();
    void stop();

  private:
    void routes();

    DemoCatalogue catalogue_;
    HttpServer server_;
};

}  // namespace lumo
