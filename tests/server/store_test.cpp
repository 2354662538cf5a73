// The store behind accounts, bookshelves and search settings: each case runs on SQLite
// and on PostgreSQL (when the tests have a server), and on two stores sharing one database
// the way two service processes do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/gbk.h"
#include "base/text.h"
#include "pg_scratch.h"
#include "server/service_store.h"
#include "server_fixture.h"

namespace lumo::test {
namespace {

class StoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            if (PgScratch::serverUrl().empty())
                GTEST_SKIP() << "no PostgreSQL server (LUMOPAGE_TEST_PG_URL is not set)";
            std::string error;
            ASSERT_TRUE(pg_.create(error)) << error;
            location_ = pg_.url();
        } else {
            location_ = dir_.path() + "/service.db";
        }
        store_ = open();
        ASSERT_TRUE(store_);
    }

    // Another store on the same database, as a second service process has.
    std::unique_ptr<ServiceStore> open() {
        std::string error;
        auto s = openServiceStore(location_, error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    TempDir dir_;
    PgScratch pg_;
    std::string location_;
    std::unique_ptr<ServiceStore> store_;
};

// Bytes that a careless store would change: GBK, quotes, SQL, NUL, every byte value.
std::string awkward() {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    return utf8ToGbk("书名") + "'\"; DROP TABLE users; --" + std::string(1, '\0') + all;
}

TEST_P(StoreTest, AccountsAreAddedFoundListedAndDeletedWithTheirData) {
    const std::string gbk = utf8ToGbk("书虫"), quote = "o'hara\"; --";
    EXPECT_TRUE(store_->addUser("bob", "hash-b"));
    EXPECT_TRUE(store_->addUser(gbk, "hash-g"));
    EXPECT_TRUE(store_->addUser(quote, "hash-q"));
    EXPECT_FALSE(store_->addUser("bob", "other")) << "a taken name";
    EXPECT_EQ(store_->passwordHash("bob"), "hash-b");
    EXPECT_EQ(store_->passwordHash(gbk), "hash-g");
    EXPECT_EQ(store_->passwordHash("Bob"), std::nullopt);
    EXPECT_EQ(store_->passwordHash(""), std::nullopt);
    // Byte order, so a GBK name (high bytes) comes last.
    EXPECT_EQ(store_->users(), (std::vector<std::string>{"bob", quote, gbk}));

    ASSERT_TRUE(store_->saveStack("bob", {{"a", "b", "c", "d"}}));
    ASSERT_TRUE(store_->saveSearchSet("bob", "set"));
    ASSERT_TRUE(store_->saveStack(gbk, {{"x", "y", "z", "w"}}));
    EXPECT_TRUE(store_->deleteUser("bob"));
    EXPECT_FALSE(store_->deleteUser("bob"));
    EXPECT_EQ(store_->passwordHash("bob"), std::nullopt);
    std::vector<BookRow> rows{{"stale", "", "", ""}};
    std::string text = "stale";
    EXPECT_TRUE(store_->getStack("bob", rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(store_->getSearchSet("bob", text));
    EXPECT_EQ(text, "");
    // A name registered again starts empty; the other account kept its shelf.
    EXPECT_TRUE(store_->addUser("bob", "new"));
    EXPECT_TRUE(store_->getStack(gbk, rows));
    EXPECT_EQ(rows, (std::vector<BookRow>{{"x", "y", "z", "w"}}));
}

TEST_P(StoreTest, ShelvesSaveAddAndClearKeepingBytesAndOrder) {
    const std::string odd = awkward();
    std::vector<BookRow> rows;
    // More rows than one INSERT statement carries.
    for (int i = 0; i < 1203; ++i)
        rows.push_back({numbered("b", i), i % 2 ? odd : "", utf8ToGbk("都市"), numbered("u", i)});
    ASSERT_TRUE(store_->saveStack("bob", rows));
    std::vector<BookRow> got;
    ASSERT_TRUE(store_->getStack("bob", got));
    EXPECT_EQ(got, rows);

    const std::vector<BookRow> two{{"p", "q", "r", "s"}, {odd, odd, odd, odd}};
    ASSERT_TRUE(store_->saveStack("bob", two));
    ASSERT_TRUE(store_->getStack("bob", got));
    EXPECT_EQ(got, two) << "save replaces the whole list";

    // Appends what is new, once, after what is there; equal in all four fields only.
    ASSERT_TRUE(store_->addStack(
        "bob", {{"p", "q", "r", "s"}, {"p", "q", "r", "t"}, {"n", "", "", ""}, {"n", "", "", ""}}));
    ASSERT_TRUE(store_->getStack("bob", got));
    EXPECT_EQ(got, (std::vector<BookRow>{two[0], two[1], {"p", "q", "r", "t"}, {"n", "", "", ""}}));

    ASSERT_TRUE(store_->getStack("carol", got));
    EXPECT_TRUE(got.empty()) << "shelves are per account";
    ASSERT_TRUE(store_->clearStack("bob"));
    ASSERT_TRUE(store_->getStack("bob", got));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(store_->addStack("bob", two));
    ASSERT_TRUE(store_->getStack("bob", got));
    EXPECT_EQ(got, two);
}

TEST_P(StoreTest, AddingPastTheShelfLimitChangesNothing) {
    // Three rows, two of them equal (a save keeps what it is given).
    const std::vector<BookRow> base{{"a", "", "", ""}, {"b", "", "", ""}, {"b", "", "", ""}};
    const size_t baseBytes = 3 * kBookRecordTags + 3;
    const BookRow c{"c", "", "", ""}, d{"d", "", "", ""};
    struct Case {
        const char* what;
        std::vector<BookRow> add;
        ShelfLimit limit;
        bool accepted;
        size_t rowsAfter;
    } cases[] = {
        {"one more row fits", {c}, {4, SIZE_MAX}, true, 4},
        {"two more rows do not", {c, d}, {4, SIZE_MAX}, false, 3},
        {"rows already there cost nothing", {base[0], c}, {4, SIZE_MAX}, true, 4},
        {"a row twice in the request counts once", {c, c}, {4, SIZE_MAX}, true, 4},
        {"stored duplicates count as rows", {c}, {3, SIZE_MAX}, false, 3},
        {"nothing new changes nothing, even over a limit", {base[0]}, {1, 1}, true, 3},
        {"bytes up to the limit",
         {{"cc", "d", "", "e"}},
         {SIZE_MAX, baseBytes + kBookRecordTags + 4},
         true,
         4},
        {"a byte over",
         {{"cc", "d", "", "ee"}},
         {SIZE_MAX, baseBytes + kBookRecordTags + 4},
         false,
         3},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(store_->saveStack("bob", base));
        bool over = false;
        EXPECT_EQ(store_->addStack("bob", k.add, k.limit, over), k.accepted) << k.what;
        EXPECT_EQ(over, !k.accepted) << k.what;
        std::vector<BookRow> got;
        ASSERT_TRUE(store_->getStack("bob", got));
        EXPECT_EQ(got.size(), k.rowsAfter) << k.what;
        if (!k.accepted) {
            EXPECT_EQ(got, base) << k.what;
        }
    }
}

TEST_P(StoreTest, SearchSettingsAreReplacedPerAccount) {
    std::string text = "stale";
    ASSERT_TRUE(store_->getSearchSet("bob", text));
    EXPECT_EQ(text, "") << "never saved";
    std::string big = awkward();
    while (big.size() < (1u << 20)) big += big;
    ASSERT_TRUE(store_->saveSearchSet("bob", "first"));
    ASSERT_TRUE(store_->saveSearchSet("bob", big));
    ASSERT_TRUE(store_->saveSearchSet("carol", ""));
    ASSERT_TRUE(store_->getSearchSet("bob", text));
    EXPECT_TRUE(text == big) << text.size() << " bytes back";
    ASSERT_TRUE(store_->getSearchSet("carol", text));
    EXPECT_EQ(text, "");
}

// Two stores on one database stand for two service processes behind a load balancer.
TEST_P(StoreTest, TwoStoresOnOneDatabaseNeverMixOrDuplicateRows) {
    auto other = open();
    ASSERT_TRUE(other);
    ASSERT_TRUE(store_->addUser("bob", "h"));
    EXPECT_EQ(other->passwordHash("bob"), "h") << "an account made by one is seen by the other";
    EXPECT_FALSE(other->addUser("bob", "x"));

    auto list = [](char tag) {
        std::vector<BookRow> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({numbered(std::string(1, tag), i), "", "", ""});
        return rows;
    };
    const auto a = list('A'), b = list('B');
    for (int round = 0; round < 4; ++round) {
        std::atomic<int> ok{0};
        std::thread t1([&] { ok += store_->saveStack("bob", a); });
        std::thread t2([&] { ok += other->saveStack("bob", b); });
        t1.join();
        t2.join();
        EXPECT_EQ(ok.load(), 2);
        std::vector<BookRow> got;
        ASSERT_TRUE(store_->getStack("bob", got));
        EXPECT_TRUE(got == a || got == b) << "round " << round << ": a mix of " << got.size();
    }

    // The same additions from both at once: each row once.
    ASSERT_TRUE(store_->clearStack("bob"));
    const std::vector<BookRow> shared{{"s1", "", "", ""}, {"s2", "", "", ""}};
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            auto rows = shared;
            rows.push_back({numbered("own", t), "", "", ""});
            ok += (t % 2 ? *other : *store_).addStack("bob", rows);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 6);
    std::vector<BookRow> got;
    ASSERT_TRUE(other->getStack("bob", got));
    EXPECT_EQ(got.size(), 8u);
    EXPECT_EQ(std::count(got.begin(), got.end(), shared[0]), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(PgStoreTest, AnUnreachableServerIsAnErrorThatHidesThePassword) {
    std::string error;
    // Port 1 on loopback refuses at once.
    auto s =
        openServiceStore("postgresql://lumo:sekrit-pw@127.0.0.1:1/lumo?connect_timeout=2", error);
    EXPECT_FALSE(s);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("sekrit-pw"), std::string::npos) << error;
    EXPECT_TRUE(isPostgresUrl("postgres://h/db"));
    EXPECT_FALSE(isPostgresUrl("/var/lib/service.db"));
}

// Two services behind one load balancer: what one stores, the other serves.
TEST(SharedDatabaseTest, TwoServicesOnOnePostgresDatabaseServeOneAccount) {
    if (PgScratch::serverUrl().empty())
        GTEST_SKIP() << "no PostgreSQL server (LUMOPAGE_TEST_PG_URL is not set)";
    PgScratch pg;
    std::string error;
    ASSERT_TRUE(pg.create(error)) << error;
    TempDir dirA, dirB;
    std::vector<std::unique_ptr<ServiceServer>> services;
    std::vector<std::thread> threads;
    std::vector<int> ports;
    for (const TempDir* d : {&dirA, &dirB}) {
        ServiceOptions o;
        o.dataDir = d->path();
        o.database = pg.url();
        o.cheapHashing = true;
        services.push_back(std::make_unique<ServiceServer>(o));
        ASSERT_TRUE(services.back()->open(error)) << error;
        ports.push_back(services.back()->bind("127.0.0.1", 0, error));
        ASSERT_GT(ports.back(), 0) << error;
    }
    for (auto& s : services) threads.emplace_back([&s] { s->run(); });
    auto post = [](int port, const std::string& path, const std::string& body) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        auto r = c.Post(path.c_str(), body, "application/x-www-form-urlencoded");
        return r ? r->body : std::string("NO REPLY");
    };
    const std::string login = "username=" + enc(utf8ToGbk("书虫")) + "&password=pw";
    const std::vector<BookRow> rows{{utf8ToGbk("青石巷"), "a'b", "c", "http://x/1/"}};
    ASSERT_TRUE(
        services[0]->store().addUser(utf8ToGbk("书虫"), services[0]->passwords().hash("pw")));
    EXPECT_EQ(post(ports[0], "/lp_bookstacksave.php", login + rowsForm(rows)), "<ok>");
    EXPECT_EQ(post(ports[1], "/lp_searchsetsave.php", login + "&searchset=" + enc("s=1")), "<ok>");
    EXPECT_EQ(parseBooks(post(ports[1], "/lp_getstack.php", login)), rows);
    EXPECT_NE(post(ports[0], "/lp_getsearchset.php", login).find("s=1"), std::string::npos);
    EXPECT_EQ(post(ports[1], "/lp_getstack.php",
                   "username=" + enc(utf8ToGbk("书虫")) + "&password=wrong"),
              "<loginfail>");

    // A database that cannot answer is a failure of the service, not wrong passwords that
    // would make a reader wait once it answers again.
    ASSERT_TRUE(pg.run("DROP TABLE users", error)) << error;
    for (int i = 0; i < 15; ++i) {
        httplib::Client c("127.0.0.1", ports[0]);
        auto r = c.Post("/lp_getstack.php", login, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500);
    }
    ASSERT_TRUE(openServiceStore(pg.url(), error)) << error;  // makes the table again
    ASSERT_TRUE(
        services[1]->store().addUser(utf8ToGbk("书虫"), services[1]->passwords().hash("pw")));
    EXPECT_EQ(parseBooks(post(ports[0], "/lp_getstack.php", login)), rows);
    for (auto& s : services) s->stop();
    for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace lumo::test
