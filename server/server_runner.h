#pragma once
// Runs an httplib server's accept loop so that stop() works whenever it is called: before
// the loop starts, while it starts, or while it serves.
#include <httplib.h>

#include <atomic>
#include <string>

namespace lumo {

class ServerRunner {
  public:
    // Binds without SO_REUSEPORT, so a port another program holds is refused instead of
    // shared. The bound port (a free one for port 0), or -1 with a reason.
    static int bind(httplib::Server& server, const std::string& host, int port, std::string& error);

    void run(httplib::Server& server);
    void stop(httplib::Server& server);

  private:
    std::atomic<bool> started_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace lumo
