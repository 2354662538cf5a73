// Accounts, network bookshelf and search settings, with the bad input they must survive.
#include <atomic>

#include "base/text.h"
#include "server_fixture.h"

namespace lumo::test {
namespace {

// The service is started with a 64 KiB request body limit; the oversize test relies on that limit.
// Two users are added, one whose name and password are GBK text.
class ServiceAccountTest : public ServiceFixture {
  protected:
    void SetUp() override {
        startService(64 * 1024);
        addUser("bob", "secret");
        addUser(utf8ToGbk("书虫"), utf8ToGbk("密码"));
    }

    // The reply must start with "<ok>" before its book records are parsed.
    std::vector<BookRow> stackOf(const std::string& user, const std::string& password) {
        std::string body = post("/lp_getstack.php", account(user, password));
        EXPECT_EQ(body.rfind("<ok>", 0), 0u) << body;
        return parseBooks(body);
    }

    // The first row has GBK text in three of its fields, so the round trips cover multibyte bytes.
    std::vector<BookRow> sample() {
        return {{utf8ToGbk("青石巷"), utf8ToGbk("林听雨"), utf8ToGbk("都市"), "http://a/1/"},
                {"b", "c", "d", "http://a/2/"}};
    }
};

// Only an exact match logs in. A different letter case in the name or password, a trailing space,
// an empty or missing password, an empty body, an unknown user and SQL-like text are all refused.
TEST_F(ServiceAccountTest, LoginAcceptsOnlyTheRightPassword) {
    struct Case {
        std::string body;
        std::string reply;
    } cases[] = {
        {account("bob", "secret"), "<ok>"},
        {account(utf8ToGbk("书虫"), utf8ToGbk("密码")), "<ok>"},
        {account("bob", "Secret"), "<loginfail>"},
        {account("bob", "secret "), "<loginfail>"},
        {account("Bob", "secret"), "<loginfail>"},
        {account("nobody", "secret"), "<loginfail>"},
        {account("bob", ""), "<loginfail>"},
        {"username=bob", "<loginfail>"},
        {"", "<loginfail>"},
        {account("' OR '1'='1", "' OR '1'='1"), "<loginfail>"},
    };
    for (const auto& c : cases) EXPECT_EQ(post("/lp_login.php", c.body), c.reply) << c.body;
    // A pair that verified once still fails with another password.
    EXPECT_EQ(post("/lp_login.php", account("bob", "secret")), "<ok>");
    EXPECT_EQ(post("/lp_login.php", account("bob", "secret2")), "<loginfail>");
}

// Each account address refuses a missing password, a wrong password and an unknown user. The tail
// carries both shelf rows and search settings, so any refused request that still stored something
// would change the checks at the end.
TEST_F(ServiceAccountTest, EveryAccountAddressNeedsThePassword) {
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(sample())), "<ok>");
    ASSERT_EQ(post("/lp_searchsetsave.php", account("bob", "secret") + "&searchset=k1,1"), "<ok>");
    for (const char* path :
         {"/lp_getstack.php", "/lp_getsearchset.php", "/lp_bookstacksave.php",
          "/lp_bookstackadd.php", "/lp_clearstack.php", "/lp_searchsetsave.php"}) {
        std::string tail = rowsForm(sample()) + "&searchset=x";
        EXPECT_EQ(post(path, "username=bob" + tail), "<loginfail>") << path;
        EXPECT_EQ(post(path, account("bob", "wrong") + tail), "<loginfail>") << path;
        EXPECT_EQ(post(path, account("ghost", "secret") + tail), "<loginfail>") << path;
    }
    EXPECT_EQ(stackOf("bob", "secret"), sample());
    EXPECT_EQ(post("/lp_getsearchset.php", account("bob", "secret")),
              "<ok><searchset>k1,1</searchset>");
}

// Quotes, markup, SQL-like text, GBK and invalid double-byte pairs, stray percent signs, empty
// fields and control bytes all come back unchanged.
TEST_F(ServiceAccountTest, AwkwardValuesComeBackUnchanged) {
    std::vector<BookRow> rows = {
        {"it's \"quoted\"", "<b>bold</b> & <", "'); DROP TABLE books;--", "http://x/?a=1&b=2"},
        {utf8ToGbk("纸上灯·第二部"), std::string("\x81\x40\xfe\xfe", 4), "%zz + %", ""},
        {"", "", "", ""},
        {"line\r\nbreak", "tab\tand\x01", "a=b&c", "100%"},
    };
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(rows)), "<ok>");
    std::string body = post("/lp_getstack.php", account("bob", "secret"));
    std::vector<BookRow> back = parseBooks(body);
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Row 3 is left out because the parser drops CR and LF. The raw body is checked for them
        // instead.
        if (i == 3) continue;  // the reader drops CR and LF before parsing
        EXPECT_EQ(back[i], rows[i]) << i;
    }
    EXPECT_NE(body.find("line\r\nbreak"), std::string::npos);

    // A malformed escape arrives as it was written.
    ASSERT_EQ(post("/lp_bookstacksave.php",
                   account("bob", "secret") +
                       "&bookname0=%zz%4&authorname0=%E4&booktype0=t&downurl0=u&upcount=1"),
              "<ok>");
    auto one = stackOf("bob", "secret");
    ASSERT_EQ(one.size(), 1u);
    // An escape that is not two hex digits stays as literal text. "%E4" is a valid escape and
    // arrives as that one byte.
    EXPECT_EQ(one[0].bookname, "%zz%4");
    EXPECT_EQ(one[0].authorname, "\xE4");

    // The search settings are returned byte for byte, including SQL-like text and a "<sw>" tag.
    std::string set = utf8ToGbk("lumogbk,1\r\n'; DELETE FROM users;--,0\r\n<sw>,1\r\n");
    ASSERT_EQ(post("/lp_searchsetsave.php", account("bob", "secret") + "&searchset=" + enc(set)),
              "<ok>");
    EXPECT_EQ(post("/lp_getsearchset.php", account("bob", "secret")),
              "<ok><searchset>" + set + "</searchset>");
    // Bob still logs in after the SQL-like settings were stored.
    EXPECT_EQ(post("/lp_login.php", account("bob", "secret")), "<ok>");
}

// Each name is registered through the form, percent-encoded with enc, with its own name plus "!"
// as the password.
TEST_F(ServiceAccountTest, AwkwardNamesRegisterLogInAndKeepTheirOwnShelves) {
    const std::string names[] = {
        "o'brien \"q\"",
        "<b>x</b>&amp;",
        "bob' --",
        "x'); DELETE FROM users;--",
        std::string("\x81\x40\xfe\xfe", 4) + utf8ToGbk("读者"),
        "a%b&c=d+e",
    };
    for (const auto& name : names) {
        std::string password = name + "!";
        auto r = client_->Post(
            "/member.php?mod=register",
            "username=" + enc(name) + "&password=" + enc(password) + "&password2=" + enc(password),
            "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << name;
        EXPECT_EQ(post("/lp_login.php", account(name, password)), "<ok>") << name;
        // Another user's password does not open this account.
        EXPECT_EQ(post("/lp_login.php", account(name, "secret")), "<loginfail>") << name;
        BookRow row{name, password, "t", "u"};
        ASSERT_EQ(post("/lp_bookstacksave.php", account(name, password) + rowsForm({row})), "<ok>")
            << name;
    }
    // Each shelf holds its owner's row only; bob's is untouched.
    for (const auto& name : names)
        EXPECT_EQ(stackOf(name, name + "!"), (std::vector<BookRow>{{name, name + "!", "t", "u"}}))
            << name;
    // None of the registered names, including "bob' --", reached bob's shelf, which is empty here,
    // and his login still works.
    EXPECT_TRUE(stackOf("bob", "secret").empty());
    EXPECT_EQ(post("/lp_login.php", account("bob", "secret")), "<ok>");
}

// A save replaces the whole shelf. An add appends only rows not already present with all four
// fields equal.
TEST_F(ServiceAccountTest, SaveReplacesAddAppendsWithoutDuplicates) {
    auto rows = sample();
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(rows)), "<ok>");
    // One row equal in all four fields, one differing only in its address, one new.
    std::vector<BookRow> more = {rows[1], rows[0], {"n", "a", "t", "u"}};
    // This row now differs from rows[0] only in its address, which is enough to be added.
    more[1].downurl += "x";
    ASSERT_EQ(post("/lp_bookstackadd.php", account("bob", "secret") + rowsForm(more)), "<ok>");
    // rows[1] repeated is skipped, the changed row and the new row follow in the order sent.
    EXPECT_EQ(stackOf("bob", "secret"), (std::vector<BookRow>{rows[0], rows[1], more[1], more[2]}));
    // Other users' shelves stay apart.
    EXPECT_TRUE(stackOf(utf8ToGbk("书虫"), utf8ToGbk("密码")).empty());

    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm({more[2]})),
              "<ok>");
    EXPECT_EQ(stackOf("bob", "secret"), std::vector<BookRow>{more[2]});
    // An upcount of 0 with no rows saves an empty shelf.
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + "&upcount=0"), "<ok>");
    EXPECT_TRUE(stackOf("bob", "secret").empty());

    ASSERT_EQ(post("/lp_bookstackadd.php", account("bob", "secret") + rowsForm(rows)), "<ok>");
    ASSERT_EQ(post("/lp_clearstack.php", account("bob", "secret")), "<ok>");
    EXPECT_TRUE(stackOf("bob", "secret").empty());
    // No search settings were saved in this test, so the reply holds an empty searchset element.
    EXPECT_EQ(post("/lp_getsearchset.php", account("bob", "secret")),
              "<ok><searchset></searchset>");
}

// Each bad request is refused and the shelf saved first is still there afterwards. A content type
// other than a URL-encoded form gets 415. An upcount that is not a non-negative number, one
// greater than the rows sent, or a missing upcount gets 400.
TEST_F(ServiceAccountTest, MalformedRequestsStoreNothing) {
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(sample())), "<ok>");
    std::string good = account("bob", "secret") + rowsForm({{"x", "y", "z", "w"}});
    struct Case {
        std::string body;
        const char* type;
        std::string reply;
    } cases[] = {
        {good, "application/json", "ERROR 415"},
        {good, "text/plain", "ERROR 415"},
        {"{\"username\":\"bob\"}", "application/json", "ERROR 415"},
        {account("bob", "secret") + "&upcount=abc", "application/x-www-form-urlencoded",
         "ERROR 400"},
        {account("bob", "secret") + "&upcount=-1", "application/x-www-form-urlencoded",
         "ERROR 400"},
        {account("bob", "secret") + "&upcount=2&bookname0=a", "application/x-www-form-urlencoded",
         "ERROR 400"},
        {account("bob", "secret"), "application/x-www-form-urlencoded", "ERROR 400"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post("/lp_bookstacksave.php", c.body, c.type), c.reply) << c.body;

    // A multipart form is refused with 415 even though its fields are valid.
    httplib::MultipartFormDataItems items = {
        {"username", "bob", "", ""}, {"password", "secret", "", ""}, {"upcount", "0", "", ""}};
    auto r = client_->Post("/lp_bookstacksave.php", items);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 415);
    EXPECT_EQ(stackOf("bob", "secret"), sample());
}

TEST_F(ServiceAccountTest, OversizeBodyIsRefusedAndNothingStored) {
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(sample())), "<ok>");
    // Each of the 600 rows holds a 100-byte name plus its other fields and form names, so the body
    // passes 64 KiB.
    std::vector<BookRow> big(600, BookRow{std::string(100, 'x'), "a", "t", "u"});
    std::string body = account("bob", "secret") + rowsForm(big);
    ASSERT_GT(body.size(), 64u * 1024);
    auto r = client_->Post("/lp_bookstacksave.php", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body.find("<ok>"), std::string::npos);
    // The refused body stored nothing, so the earlier shelf remains.
    EXPECT_EQ(stackOf("bob", "secret"), sample());
}

// A stored text holding a record tag would end its record early or forge another in every
// reader that lists the shelf: such rows are refused whole.
TEST_F(ServiceAccountTest, RecordTagsInAFieldAreRefusedSoTheListNeverBreaks) {
    // Record tags are matched regardless of letter case, and CR or LF inside a tag is ignored,
    // since the reader drops them. A tag anywhere in any field refuses the request.
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(sample())), "<ok>");
    const std::string refused[] = {
        "x</bn><book>y",
        "<BN>",
        "</b\r\nn>",
        "<du>",
        "</Book>",
        "a</an>",
        "<bt>b",
        "</du></book><book><bn>forged</bn><an></an><bt></bt><du>http://evil/</du></book>",
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        BookRow row{"n", "a", "t", "u"};
        // Field i % 4 takes the text. For example, case 5, "a</an>", goes to authorname, so every
        // field gets tested.
        std::string* fields[] = {&row.bookname, &row.authorname, &row.booktype, &row.downurl};
        *fields[i % 4] = refused[i];
        for (const char* path : {"/lp_bookstacksave.php", "/lp_bookstackadd.php"}) {
            // The bad row follows a good one, so the whole request must be refused, not just that
            // row.
            auto r = client_->Post(path, account("bob", "secret") + rowsForm({sample()[1], row}),
                                   "application/x-www-form-urlencoded");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 400) << path << " " << refused[i];
            EXPECT_EQ(r->body.rfind("<fail>", 0), 0u) << path << " " << refused[i];
        }
        EXPECT_EQ(stackOf("bob", "secret"), sample()) << refused[i];
    }

    // Angle brackets that are no record tag stay as they were.
    const std::vector<BookRow> kept{
        {"<b>", "</b n>", "<bn", "bn>"},
        {"&lt;bn&gt;", "<book", "<searchset>", "<<" + utf8ToGbk("书") + ">>"}};
    // Brackets that do not form a complete record tag, and a search settings tag inside a shelf
    // field, are kept as they are.
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(kept)), "<ok>");
    EXPECT_EQ(stackOf("bob", "secret"), kept);

    // A row stored before uploads were checked is left out; the others still read.
    ASSERT_TRUE(service_.server().store().saveStack(
        "bob", {kept[0], {"x</bn><book><bn>y", "a", "t", "u"}, sample()[0]}));
    EXPECT_EQ(stackOf("bob", "secret"), (std::vector<BookRow>{kept[0], sample()[0]}));

    // The search settings' own tag ends their value early in a reader.
    for (const char* set : {"k1,1\r\n</searchset>", "<SearchSet>,1"})
        EXPECT_EQ(
            post("/lp_searchsetsave.php", account("bob", "secret") + "&searchset=" + enc(set)),
            "ERROR 400")
            << set;
}

// Limits per account: a request past one gets "<fail>" and leaves what is stored as it was.
class ServiceLimitTest : public ServiceAccountTest {
  protected:
    // A row costs kBookRecordTags plus the bytes of its four fields, so this budget fits three tag
    // sets plus 30 bytes of text.
    static constexpr size_t kShelfBytes = 3 * kBookRecordTags + 30;
    void SetUp() override {
        startService(64 * 1024, [](ServiceOptions& o) {
            o.maxShelfRows = 3;
            o.maxShelfBytes = kShelfBytes;
            o.maxSearchSetLines = 2;
            o.maxSearchSetBytes = 20;
        });
        addUser("bob", "secret");
    }
};

// The base shelf has two one-byte rows, so it costs two tag sets plus 2 bytes. Adding a row whose
// name is kShelfBytes minus three tag sets minus 2 bytes brings the total to exactly kShelfBytes,
// which is accepted; one more byte is refused.
TEST_F(ServiceLimitTest, RequestsPastALimitFailAndStoreNothing) {
    const std::vector<BookRow> base{{"a", "", "", ""}, {"b", "", "", ""}};
    const std::string baseSet = "k1,1\r\n";
    // Rows start with the letter c, so they never repeat base's a and b. Adding base again with
    // one new row leaves three rows and passes the row limit.
    auto rows = [](size_t n, size_t nameBytes = 1) {
        std::vector<BookRow> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back({std::string(nameBytes, static_cast<char>('c' + i)), "", "", ""});
        return out;
    };
    struct Case {
        const char* path;
        std::string tail;  // after the account fields
        bool accepted;
    } cases[] = {
        {"/lp_bookstacksave.php", rowsForm(rows(3)), true},
        {"/lp_bookstacksave.php", rowsForm(rows(4)), false},
        {"/lp_bookstacksave.php", "&upcount=100000", false},
        {"/lp_bookstackadd.php", rowsForm(rows(1)), true},
        {"/lp_bookstackadd.php", rowsForm(rows(2)), false},
        {"/lp_bookstackadd.php", rowsForm({base[0], base[1], rows(1)[0]}), true},
        // Bytes: the shelf holds 100 of kShelfBytes (77 left).
        {"/lp_bookstacksave.php", rowsForm(rows(1, kShelfBytes - kBookRecordTags)), true},
        {"/lp_bookstacksave.php", rowsForm(rows(1, kShelfBytes - kBookRecordTags + 1)), false},
        {"/lp_bookstackadd.php", rowsForm(rows(1, kShelfBytes - 3 * kBookRecordTags - 2)), true},
        {"/lp_bookstackadd.php", rowsForm(rows(1, kShelfBytes - 3 * kBookRecordTags - 1)), false},
        {"/lp_searchsetsave.php", "&searchset=" + enc("a,1\r\nb,1\r\n"), true},
        {"/lp_searchsetsave.php", "&searchset=" + enc("a,1\r\nb,1\r\nc"), false},
        {"/lp_searchsetsave.php", "&searchset=" + enc("a,1\rb,1\nc,1"), false},
        {"/lp_searchsetsave.php", "&searchset=" + enc(std::string(20, 'k')), true},
        {"/lp_searchsetsave.php", "&searchset=" + enc(std::string(21, 'k')), false},
    };
    for (const auto& c : cases) {
        // Each case starts from the same shelf and settings, so an accepted case does not change
        // the next one.
        ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(base)), "<ok>");
        ASSERT_EQ(
            post("/lp_searchsetsave.php", account("bob", "secret") + "&searchset=" + enc(baseSet)),
            "<ok>");
        auto r = client_->Post(c.path, account("bob", "secret") + c.tail,
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        std::string what = std::string(c.path) + " " + c.tail.substr(0, 60);
        if (c.accepted) {
            EXPECT_EQ(r->body, "<ok>") << what;
            continue;
        }
        // A request past a limit gets 413 and "<fail>", and both the shelf and the settings keep
        // their base values. An upcount of 100000 with no rows gets 413 instead of the 400 of a
        // malformed form. A lone CR, a lone LF and an unterminated tail each count as a line.
        EXPECT_EQ(r->status, 413) << what;
        EXPECT_EQ(r->body.rfind("<fail>", 0), 0u) << what;
        EXPECT_EQ(stackOf("bob", "secret"), base) << what;
        EXPECT_EQ(post("/lp_getsearchset.php", account("bob", "secret")),
                  "<ok><searchset>" + baseSet + "</searchset>")
            << what;
    }
}

class ServiceLargeSaveTest : public ServiceAccountTest {
  protected:
    void SetUp() override {
        // An 8 MiB body limit lets a thousand-row form through.
        startService(8u << 20);
        addUser("bob", "secret");
    }
};

TEST_F(ServiceLargeSaveTest, ThousandRowsKeepTheirOrder) {
    std::vector<BookRow> rows;
    for (int i = 0; i < 1000; ++i)
        rows.push_back({utf8ToGbk(numbered("第", i) + "本"), numbered("a", i % 7),
                        utf8ToGbk("分类"), numbered("http://127.0.0.1/book/", i) + "/"});
    ASSERT_EQ(post("/lp_bookstacksave.php", account("bob", "secret") + rowsForm(rows)), "<ok>");
    EXPECT_EQ(stackOf("bob", "secret"), rows);
}

// Two whole lists are saved at the same time for five rounds. Both saves must succeed, and the
// stored shelf must equal one list, never a mix of the two.
TEST_F(ServiceLargeSaveTest, ConcurrentSavesLeaveOneWholeList) {
    auto list = [](char tag) {
        std::vector<BookRow> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({numbered(std::string(1, tag), i), "a", "t", "u"});
        return rows;
    };
    const auto a = list('A'), b = list('B');
    const std::string bodyA = account("bob", "secret") + rowsForm(a);
    const std::string bodyB = account("bob", "secret") + rowsForm(b);
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> ok{0};
        auto save = [&](const std::string& body) {
            httplib::Client c("127.0.0.1", port_);
            // A long read timeout keeps a slow save from counting as failed.
            c.set_read_timeout(30, 0);
            auto r = c.Post("/lp_bookstacksave.php", body, "application/x-www-form-urlencoded");
            if (r && r->body == "<ok>") ++ok;
        };
        std::thread t1(save, bodyA), t2(save, bodyB);
        t1.join();
        t2.join();
        EXPECT_EQ(ok.load(), 2);
        auto stored = stackOf("bob", "secret");
        EXPECT_TRUE(stored == a || stored == b)
            << "round " << round << ": " << stored.size() << " rows, a mix of both lists";
    }
}

TEST_F(ServiceAccountTest, RegistrationPageCreatesAnAccount) {
    int status = 0;
    // The registration page is GBK. It is converted before the search for its repeated password
    // field.
    std::string form = get("/member.php?mod=register", &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(gbkToUtf8(form).find("name=\"password2\""), std::string::npos);

    std::string name = utf8ToGbk("新读者");
    auto r = client_->Post("/member.php?mod=register",
                           "username=" + enc(name) + "&password=pw1&password2=pw1",
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(post("/lp_login.php", account(name, "pw1")), "<ok>");

    // Refused registrations are a taken name, mismatched passwords, an empty name, empty passwords
    // and a name holding an encoded LF. Each gets 400 and creates no login.
    struct Case {
        std::string body;
    } bad[] = {
        {"username=" + enc(name) + "&password=x&password2=x"},  // taken
        {"username=carol&password=a&password2=b"},
        {"username=&password=a&password2=a"},
        {"username=carol&password=&password2="},
        {"username=ca%0Arol&password=a&password2=a"},
    };
    for (const auto& c : bad) {
        auto rb =
            client_->Post("/member.php?mod=register", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(rb);
        EXPECT_EQ(rb->status, 400) << c.body;
    }
    EXPECT_EQ(post("/lp_login.php", account(name, "x")), "<loginfail>");
    EXPECT_EQ(post("/lp_login.php", account("carol", "a")), "<loginfail>");
    // The lost-password page answers 200 and holds this GBK text.
    EXPECT_NE(
        gbkToUtf8(get("/member.php?mod=logging&action=login&viewlostpw", &status)).find("管理员"),
        std::string::npos);
    EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace lumo::test
