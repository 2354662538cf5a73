// The account: login against the service, checklogin, the remembered names and the reply
// markers every account request is read by.
#include "service/account.h"

#include "service/replies.h"
#include "service_fixture.h"

namespace lumo::test {
namespace {

using service::LoginResult;
using service::ReplyKind;

class AccountTest : public ServiceTest {};

TEST_F(AccountTest, LoginAcceptedOnlyWithTheRightPassword) {
    addUser("读者", "秘密 pw");
    addUser("bob", "pw");
    startService();
    EXPECT_EQ(service::postLogin(frame_, gbk("读者"), gbk("秘密 pw")), LoginResult::Accepted);
    EXPECT_EQ(service::postLogin(frame_, "bob", "pw"), LoginResult::Accepted);
    EXPECT_EQ(service::postLogin(frame_, "bob", "PW"), LoginResult::Rejected);
    EXPECT_EQ(service::postLogin(frame_, "nobody", "pw"), LoginResult::Rejected);
    // No request for empty fields; no connection is no rejection.
    EXPECT_EQ(service::postLogin(frame_, "bob", ""), LoginResult::NoConnection);
    EXPECT_EQ(service::postLogin(deadFrame(), "bob", "pw"), LoginResult::NoConnection);
}

TEST_F(AccountTest, AcceptedLoginSetsTheAccountAndRemembersTheNameOnce) {
    settings_->put(set::userlist, "bob,amy");
    service::Account account;
    EXPECT_EQ(account.titleUtf8(), "墨页灯");

    service::loginAccepted(account, *settings_, "amy", "pw", true);
    EXPECT_EQ(account.username(), "amy");
    EXPECT_EQ(account.titleUtf8(), "墨页灯 amy");
    EXPECT_EQ(settings_->get(set::userlist), "bob,amy");
    EXPECT_EQ(iniText(), "");  // nothing changed, nothing written

    service::loginAccepted(account, *settings_, "al", "pw2", true);
    EXPECT_EQ(account.username(), "al");
    EXPECT_EQ(account.password(), "pw2");
    EXPECT_EQ(settings_->get(set::userlist), "al,bob,amy");
    EXPECT_NE(iniText().find("userlist=al,bob,amy"), std::string::npos);
    EXPECT_EQ(iniText().find("pw2"), std::string::npos);  // passwords are never stored

    service::loginAccepted(account, *settings_, "zed", "pw", false);
    EXPECT_EQ(settings_->get(set::userlist), "al,bob,amy");

    account.logout();
    EXPECT_FALSE(account.loggedIn());
    EXPECT_EQ(account.password(), "");
    EXPECT_EQ(account.titleUtf8(), "墨页灯");

    service::removeRememberedName(*settings_, "bob");
    EXPECT_NE(iniText().find("userlist=al,amy"), std::string::npos);
}

TEST(RememberedNamesTest, ListEditing) {
    struct Case {
        std::string list, name, remembered, forgotten;
    };
    const Case cases[] = {
        {"", "bob", "bob", ""},
        {"bob,amy", "amy", "bob,amy", "bob"},
        {"bob,amy", "al", "al,bob,amy", "bob,amy"},  // no partial match on amy
        {"bob,amy,bob", "bob", "bob,amy,bob", "amy"},
        {"bob,bob", "bob", "bob,bob", ""},  // neighbours sharing a comma go too
        {"bob", "bob", "bob", ""},
        {"a,b", "x,y", "a,b", "a,b"},  // a comma cannot be kept in the list
        {"a,b", "x\r\ny", "a,b", "a,b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service::rememberName(c.list, c.name), c.remembered) << c.list << " + " << c.name;
        EXPECT_EQ(service::forgetName(c.list, c.name), c.forgotten) << c.list << " - " << c.name;
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(service::getuserlist("a,,b"), (V{"a", "", "b"}));
    EXPECT_EQ(service::getuserlist("a,"), (V{"a"}));
    EXPECT_EQ(service::getuserlist(""), V{});
}

TEST(CheckloginTest, ShowsTheDialogOnlyWhenLoggedOut) {
    service::Account account;
    int shown = 0;
    EXPECT_FALSE(service::checklogin(account, [&] { ++shown; }));  // dialog cancelled
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(service::checklogin(account, [&] {
        ++shown;
        account.login("bob", "pw");
    }));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(service::checklogin(account, [&] { ++shown; }));
    EXPECT_EQ(shown, 2);
}

TEST(RepliesTest, MarkersValuesAndRecords) {
    EXPECT_EQ(service::classify("xx<ok>yy"), ReplyKind::Ok);
    EXPECT_EQ(service::classify("<loginfail>"), ReplyKind::LoginFail);
    EXPECT_EQ(service::classify("<loginfail><ok>"), ReplyKind::Ok);
    EXPECT_EQ(service::classify(""), ReplyKind::Failure);
    EXPECT_EQ(service::classify("<OK>"), ReplyKind::Failure);

    EXPECT_EQ(service::singleValue("a<up>x</up><up>y</up>", "<up>", "</up>"), "x");
    EXPECT_EQ(service::singleValue("</up><up>x", "<up>", "</up>"), "");
    EXPECT_EQ(service::singleValue("<up>x", "<up>", "</up>"), "");

    // Tags without letter case; a record with tags out of order is not found; an unfinished
    // record ends the list.
    auto r = service::recordList("<A><B>1</b>-<a><b>2</B><a><b>x<a><b>3</b><a><b>4",
                                 {"<a><b>", "</b>"}, 10, 100);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][0], "1");
    EXPECT_EQ(r[1][0], "2");
    EXPECT_EQ(r[2][0], "x<a><b>3");
    // A field over the cap skips its record only; the count is capped.
    r = service::recordList("<a>12345</a><a>1</a><a>2</a><a>3</a>", {"<a>", "</a>"}, 2, 4);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][0], "1");
    EXPECT_EQ(r[1][0], "2");
}

}  // namespace
}  // namespace lumo::test
