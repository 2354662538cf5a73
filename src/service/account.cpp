#include "service/account.h"

#include <sodium.h>

#include "base/gbk.h"
#include "service/replies.h"
#include "shell/settings.h"

namespace lumo::service {
namespace {

void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

// "," + text + ",", built so that GCC 12 sees no overlap in it (-Wrestrict, Release builds).
std::string wrapped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    return out.append(1, ',').append(text).append(1, ',');
}

bool inList(const std::string& userlist, const std::string& name) {
    return wrapped(userlist).find(wrapped(name)) != std::string::npos;
}

}  // namespace

void Account::login(std::string username, std::string password) {
    logout();
    username_ = std::move(username);
    password_ = std::move(password);
}

void Account::logout() {
    wipe(username_);
    wipe(password_);
}

std::string Account::titleUtf8() const {
    std::string title = "墨页灯";
    if (loggedIn()) title.append(1, ' ').append(gbkToUtf8(username_));
    return title;
}

std::vector<std::string> Account::form(bool withPassword) const {
    std::vector<std::string> lines{"username=" + username_};
    if (withPassword) lines.push_back("password=" + password_);
    return lines;
}

bool checklogin(const Account& account, const std::function<void()>& showLoginDialog) {
    if (!account.loggedIn() && showLoginDialog) showLoginDialog();
    return account.loggedIn();
}

LoginResult postLogin(const ServiceFrame& frame, const std::string& username,
                      const std::string& password) {
    if (username.empty() || password.empty()) return LoginResult::NoConnection;
    std::string body;
    if (!serviceRequest(frame.url(address::login), {"username=" + username, "password=" + password},
                        body))
        return LoginResult::NoConnection;
    return hasMarker(body, kOk) ? LoginResult::Accepted : LoginResult::Rejected;
}

std::vector<std::string> getuserlist(const std::string& userlist) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t comma; (comma = userlist.find(',', start)) != std::string::npos; start = comma + 1)
        names.push_back(userlist.substr(start, comma - start));
    if (start < userlist.size()) names.push_back(userlist.substr(start));
    return names;
}

std::string rememberName(const std::string& userlist, const std::string& name) {
    // A comma would split the name into two entries; a line break would end the settings line.
    if (name.empty() || name.find_first_of(",\r\n") != std::string::npos) return userlist;
    if (inList(userlist, name)) return userlist;
    return userlist.empty() ? name : name + "," + userlist;
}

std::string forgetName(const std::string& userlist, const std::string& name) {
    if (name.empty() || !inList(userlist, name)) return userlist;
    std::string list = wrapped(userlist);
    const std::string needle = wrapped(name);
    // Occurrences may share their commas (bob,bob): search again from the kept comma.
    for (size_t p; (p = list.find(needle)) != std::string::npos;) {
        std::string next;
        next.reserve(list.size());
        next.append(list, 0, p).append(1, ',').append(list, p + needle.size());
        list.swap(next);
    }
    return list.size() <= 2 ? std::string() : list.substr(1, list.size() - 2);
}

void loginAccepted(Account& account, Settings& settings, const std::string& username,
                   const std::string& password, bool remember) {
    account.login(username, password);
    if (!remember) return;
    const std::string& old = settings.get(set::userlist);
    std::string updated = rememberName(old, username);
    if (updated == old) return;
    settings.put(set::userlist, std::move(updated));
    settings.writesetx(set::userlist);
}

void removeRememberedName(Settings& settings, const std::string& username) {
    const std::string& old = settings.get(set::userlist);
    std::string updated = forgetName(old, username);
    if (updated == old) return;
    settings.put(set::userlist, std::move(updated));
    settings.writesetx(set::userlist);
}

}  // namespace lumo::service
