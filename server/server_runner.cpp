/*
 * Binds an httplib server, runs its loop on one thread and lets stop() come from another; three
 * atomic flags record that run began, that stop was asked and that the loop ended.
 */
#include "server/server_runner.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace lumo {

int ServerRunner::bind(httplib::Server& server, const std::string& host, int port,
                       std::string& error) {
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Cleared so a reason is printed only for an errno the bind set.
    errno = 0;
    int bound = port == 0 ? server.bind_to_any_port(host.c_str())
                          : (server.bind_to_port(host.c_str(), port) ? port : -1);
    if (bound < 0)
        error = "cannot listen on " + host + ":" + std::to_string(port) + " (" +
                (errno ? std::strerror(errno) : "address unusable") + ")";
    return bound;
}

void ServerRunner::run(httplib::Server& server) {
    // run() sets started_ before reading stopRequested_ and stop() does the reverse, so with these
    // atomics at least one sees the other and a stop is never lost.
    started_ = true;
    if (!stopRequested_) server.listen_after_bind();
    finished_ = true;
}

void ServerRunner::stop(httplib::Server& server) {
    stopRequested_ = true;
    if (!started_) return;
    // httplib ignores stop() until its loop runs; the loop is at most a moment away.
    while (!server.is_running() && !finished_) std::this_thread::yield();
    server.stop();
}

}  // namespace lumo
