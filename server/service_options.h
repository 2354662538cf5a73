#pragma once
// How one run of the service is set up.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/access_log.h"

namespace lumo {

struct ServiceOptions {
    std::string dataDir;
    // A "postgresql://" address of the shared store; empty: service.db in dataDir.
    std::string database;
    // Base URL ending in "/" that addresses inside replies start with; empty: the address
    // the service binds.
    std::string publicUrl;
    // Port of the demo novel sites that the top lists and the demo rule file point at;
    // 0: no demo sites.
    int demoPort = 8791;
    // Smallest password hashing limits (tests only).
    bool cheapHashing = false;
    // Largest request body accepted; larger ones are answered 413.
    size_t maxBody = 8u << 20;
    // A request's head (from the connection or the previous reply) and its body must
    // arrive within these; a connection without a byte for idleSeconds is closed.
    unsigned headMillis = 10000;
    unsigned bodyMillis = 120000;
    unsigned idleSeconds = 30;
    // Connections one client address may hold at once; 0: no cap (behind a proxy).
    unsigned maxPerAddress = 64;
    // The most one account may keep: bookshelf rows, and bytes of its lp_getstack.php
    // records (a reader reads replies up to 8 MiB); search settings lines and bytes. A request
    // over a limit gets "<fail>" and nothing stored changes.
    size_t maxShelfRows = 10000;
    size_t maxShelfBytes = 8000000;
    size_t maxSearchSetLines = 2000;
    size_t maxSearchSetBytes = 256u << 10;
    // Registrations one client address may send in an hour (valid forms, whether or not the
    // name is free); 0: any.
    unsigned registrationsPerHour = 10;
    // False: accounts come from "user add" only and the registration page refuses.
    bool registrationOpen = true;
    // Where each request is logged; none: not logged.
    std::shared_ptr<AccessLog> accessLog;
    // Reverse proxies whose X-Forwarded-For header gives the client's address.
    std::vector<std::string> trustedProxies;
};

}  // namespace lumo
