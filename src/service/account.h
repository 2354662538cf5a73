#pragma once
// The account of the reader: the current user (in memory only), checklogin, the login request
// and the remembered names (setting userlist).
#include <functional>
#include <string>
#include <vector>

#include "service/serviceframe.h"

namespace lumo {
class Settings;
}

namespace lumo::service {

// The current account. Both texts are GBK, set together and cleared together; never written
// to a file. Held by the window side on the GUI thread; a job takes a copy.
class Account {
  public:
    Account() = default;
    Account(std::string username, std::string password)
        : username_(std::move(username)), password_(std::move(password)) {}
    Account(const Account&) = default;
    Account& operator=(const Account&) = default;
    ~Account() { logout(); }

    bool loggedIn() const { return !username_.empty(); }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }

    // login: another account may log in over the current one.
    void login(std::string username, std::string password);
    // N32Click: clears both (the password's bytes are wiped).
    void logout();

    // The text of the title label, UTF-8: "墨页灯", or "墨页灯 " followed by the user name.
    std::string titleUtf8() const;

    // The form lines "username=..." and, when withPassword, "password=...".
    std::vector<std::string> form(bool withPassword) const;

  private:
    std::string username_;
    std::string password_;
};

// checklogin: when nobody is logged in, runs showLoginDialog (the modal login dialog) and
// returns when it does; then whether someone is logged in. Callers stop on false.
bool checklogin(const Account& account, const std::function<void()>& showLoginDialog);

// How a login request ended.
enum class LoginResult {
    Accepted,      // "<ok>" somewhere in the reply
    Rejected,      // a reply without "<ok>": the window says "账号或密码错误!"
    NoConnection,  // the request failed: no message, the dialog stays usable
};

// Button1Click's request: POST username and password to lp_login.php. Blocks for the request
// (30 s read time-out). Nothing happens when either text is empty (NoConnection is returned
// without a request: the window does nothing then anyway).
LoginResult postLogin(const ServiceFrame& frame, const std::string& username,
                      const std::string& password);

// --- Remembered names (userlist, comma separated, newest first) -----------------------------

// getuserlist: the entries of the drop-down, in order; an empty piece between two commas is an
// empty entry, the empty rest after the last comma is not.
std::vector<std::string> getuserlist(const std::string& userlist);

// The list after remembering name: unchanged when it is in the list already (as a whole
// entry), else the name in front. A name that cannot be kept in the list (empty, or holding
// ",", CR or LF) leaves the list unchanged.
std::string rememberName(const std::string& userlist, const std::string& name);

// The list after RzBitBtn1Click's removal: every occurrence of the name as a whole entry goes.
std::string forgetName(const std::string& userlist, const std::string& name);

// GUI thread. After an accepted login: login(name, password) on the account and, when
// remember is set, the name put in front of userlist and the key written (writesetx 12).
void loginAccepted(Account& account, Settings& settings, const std::string& username,
                   const std::string& password, bool remember);

// GUI thread. RzBitBtn1Click: removes the name from userlist and writes the key when it was
// there. An empty name does nothing.
void removeRememberedName(Settings& settings, const std::string& username);

}  // namespace lumo::service
