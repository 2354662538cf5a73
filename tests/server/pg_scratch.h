#pragma once
// A schema of its own in the test PostgreSQL server (LUMOPAGE_TEST_PG_URL, which
// scripts/test sets after starting a throw-away cluster), dropped at the end.
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace lumo::test {

class PgScratch {
  public:
    // The server's address, or empty when the tests have none.
    static std::string serverUrl() {
        const char* url = std::getenv("LUMOPAGE_TEST_PG_URL");
        return url ? url : "";
    }

    // Creates the schema; false with a reason when the server does not take it.
    bool create(std::string& error) {
        static std::atomic<int> counter{0};
        base_ = serverUrl();
        schema_ = "lumo_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        if (!exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_, error))
            return false;
        created_ = true;
        return true;
    }

    ~PgScratch() {
        std::string ignored;
        if (created_) exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", ignored);
    }

    // The server's address with the scratch schema first on the search path.
    std::string url() const {
        return base_ + (base_.find('?') == std::string::npos ? "?" : "&") +
               "options=-csearch_path%3D" + schema_;
    }

    // Runs fixed SQL of a test in the scratch schema.
    bool run(const std::string& sql, std::string& error) {
        return exec("SET search_path TO " + schema_ + "; " + sql, error);
    }

  private:
    // The schema name is made here from digits, never from input.
    bool exec(const std::string& sql, std::string& error) {
        PGconn* c = PQconnectdb(base_.c_str());
        bool ok = PQstatus(c) == CONNECTION_OK;
        if (ok) {
            PQsetNoticeProcessor(
                c, [](void*, const char*) {}, nullptr);
            PGresult* r = PQexec(c, sql.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok) error = PQerrorMessage(c);
        PQfinish(c);
        return ok;
    }

    std::string base_, schema_;
    bool created_ = false;
};

}  // namespace lumo::test
