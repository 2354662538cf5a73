/*
 * Keeps the current login only in memory and maintains the comma-separated list of remembered user
 * names in the setting userlist. Account::login always wipes the previous name and password before
 * taking new ones, and logout zeroes their bytes through libsodium. postLogin sends the name and
 * password as a form and reads only the kOk marker of the reply. rememberName and forgetName are
 * pure string functions; loginAccepted and removeRememberedName apply them to the setting and
 * write the key only when the text actually changed.
 */
#include "service/account.h"

#include <sodium.h>

#include "base/gbk.h"
#include "service/replies.h"
#include "shell/settings.h"

namespace lumo::service {
namespace {

// Zeroes the bytes in place first, because clear() alone would leave the characters in the
// string's buffer.
void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

// Wrapping both sides in commas matches whole entries only: "ab" is not found in "xab,cd", because
// ",xab,cd," does not contain ",ab,".
bool inList(const std::string& userlist, const std::string& name) {
    return ("," + userlist + ",").find("," + name + ",") != std::string::npos;
}

}  // namespace

void Account::login(std::string username, std::string password) {
    // Logging out first zeroes the old texts before the new ones replace them.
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
    if (loggedIn()) title.append(" ").append(gbkToUtf8(username_));
    return title;
}

std::vector<std::string> Account::form(bool withPassword) const {
    std::vector<std::string> lines{"username=" + username_};
    if (withPassword) lines.push_back("password=" + password_);
    return lines;
}

bool checklogin(const Account& account, const std::function<void()>& showLoginDialog) {
    // An empty showLoginDialog only reports the current state; the result is read after the
    // dialog, so a login done inside it counts.
    if (!account.loggedIn() && showLoginDialog) showLoginDialog();
    return account.loggedIn();
}

LoginResult postLogin(const ServiceFrame& frame, const std::string& username,
                      const std::string& password) {
    // No request is sent for an empty name or password.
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
    // Example: "a,,b," gives "a", then "" between the two commas, then "b"; start then equals the
    // size, so no trailing empty entry is added.
    for (size_t comma; (comma = userlist.find(',', start)) != std::string::npos; start = comma + 1)
        names.push_back(userlist.substr(start, comma - start));
    if (start < userlist.size()) names.push_back(userlist.substr(start));
    return names;
}

std::string rememberName(const std::string& userlist, const std::string& name) {
    // A comma would split the name into two entries; a line break would end the settings line.
    if (name.empty() || name.find_first_of(",\r\n") != std::string::npos) return userlist;
    if (inList(userlist, name)) return userlist;
    // Newest first: remembering "c" in "a,b" gives "c,a,b".
    return userlist.empty() ? name : name + "," + userlist;
}

std::string forgetName(const std::string& userlist, const std::string& name) {
    if (name.empty() || !inList(userlist, name)) return userlist;
    // Every entry equal to the name goes (a name may have been remembered twice); the others
    // keep their order.
    std::string kept;
    bool first = true;
    // Example: forgetName("a,b,a", "a") skips both "a" entries and gives "b". When every entry
    // matches, the result is "".
    for (size_t start = 0;;) {
        const size_t comma = userlist.find(',', start);
        const std::string_view entry = std::string_view(userlist).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry != name) {
            if (!first) kept.push_back(',');
            kept.append(entry);
            first = false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return kept;
}

void loginAccepted(Account& account, Settings& settings, const std::string& username,
                   const std::string& password, bool remember) {
    account.login(username, password);
    // Without remember the account is logged in but the settings stay untouched.
    if (!remember) return;
    // old refers into the settings, so it is compared before put replaces the value; equal text
    // means nothing is written.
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
