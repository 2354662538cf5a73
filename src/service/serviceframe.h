#pragma once
// The service frame: base URL, the service version text, the reply markers and every
// address of the service, plus the one fetch that every service call goes through.
//
// Every call here that fetches blocks its caller until the reply, a failure, the 30 s read
// time-out or the overall deadline (serviceDeadline); the windows run them as jobs on a worker
// thread.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::service {

// Reply markers.
inline constexpr std::string_view kOk = "<ok>";
inline constexpr std::string_view kLoginFail = "<loginfail>";
inline constexpr std::string_view kUp = "[up]";

// The build's service URL (LUMOPAGE_SERVICE_URL), ending in "/".
std::string builtServiceUrl();
// The build's publisher key (LUMOPAGE_PUBLISHER_KEY), hexadecimal; empty when none was given.
std::string builtPublisherKey();

// versionid with every "." removed: "1.00" gives "100", "2.3.1" gives "231".
std::string serviceVersionText(std::string_view versionid);

// One service address of the system (paths relative to the base URL).
struct ServiceAddress {
    std::string_view path;
    bool post;          // form POST; else GET or opened in a browser
    bool sendPassword;  // the account fields include the password
};

// The table of every address the reader and the updater use.
namespace address {
inline constexpr ServiceAddress login{"lp_login.php", true, true};
// lp_getstack.php and lp_getsearchset.php carry the password as well: the service requires
// it, so nobody reads another's shelf or search settings by knowing the name alone.
inline constexpr ServiceAddress getstack{"lp_getstack.php", true, true};
inline constexpr ServiceAddress bookstacksave{"lp_bookstacksave.php", true, true};
inline constexpr ServiceAddress bookstackadd{"lp_bookstackadd.php", true, true};
inline constexpr ServiceAddress clearstack{"lp_clearstack.php", true, true};
inline constexpr ServiceAddress searchsetsave{"lp_searchsetsave.php", true, true};
inline constexpr ServiceAddress getsearchset{"lp_getsearchset.php", true, true};
inline constexpr ServiceAddress txtadv{"lp_txtadv.php", false, false};
inline constexpr ServiceAddress bookweb{"lumopage/lp_bookweb.php", false, false};
inline constexpr ServiceAddress toplists{"lumopage/", false, false};  // + a top list's link
inline constexpr ServiceAddress checkup{"lp_checkup.php?lpv=", false, false};
inline constexpr ServiceAddress update{"lp_update.php?upv=", false, false};
inline constexpr ServiceAddress ruleset{"lp_set.php?lpv=", false, false};  // + "&stv=" setvid
inline constexpr ServiceAddress skin{"lp_skin.php?lpv=", false, false};
inline constexpr ServiceAddress checkupxx{"lp_checkupxx.php?lpv=", false, false};
inline constexpr ServiceAddress home{"", false, false};
inline constexpr ServiceAddress registration{"member.php?mod=register", false, false};
inline constexpr ServiceAddress lostpassword{"member.php?mod=logging&action=login&viewlostpw",
                                             false, false};
inline constexpr ServiceAddress forum{"forum.php", false, false};
inline constexpr ServiceAddress guide{"forum.php?mod=forumdisplay&fid=38", false, false};
inline constexpr ServiceAddress voiceguide{"forum.php?mod=viewthread&tid=5&extra=", false, false};

inline constexpr std::array all{
    login,     getstack, bookstacksave, bookstackadd, clearstack, searchsetsave, getsearchset,
    txtadv,    bookweb,  toplists,      checkup,      update,     ruleset,       skin,
    checkupxx, home,     registration,  lostpassword, forum,      guide,         voiceguide};
}  // namespace address

// The service as one program talks to it: its base URL and the addresses below it.
class ServiceFrame {
  public:
    // baseUrl gets a trailing "/" when it lacks one.
    explicit ServiceFrame(std::string baseUrl = builtServiceUrl());

    const std::string& baseUrl() const { return base_; }
    // base URL + path (and query as written by the caller; values are not encoded).
    std::string url(std::string_view pathAndQuery) const;
    std::string url(const ServiceAddress& a) const { return url(a.path); }

    std::string portalUrl() const;                             // lumopage/lp_bookweb.php
    std::string topListUrl(std::string_view href) const;       // lumopage/ + href
    std::string checkupUrl(std::string_view versionid) const;  // versionid as in the settings
    std::string updateUrl(std::string_view upvid) const;
    std::string setUrl(std::string_view versionid, std::string_view setvid) const;
    std::string skinUrl(std::string_view versionid) const;
    std::string checkupxxUrl(std::string_view versionid) const;

  private:
    std::string base_;
};

// Largest replies taken from the service; a longer one counts as a failed request.
inline constexpr size_t kMaxReplyBytes = 8u << 20;     // account, bookshelf, notices, portal
inline constexpr size_t kMaxProgramBytes = 64u << 20;  // the updater program
inline constexpr size_t kMaxSignatureBytes = 1024;     // a .sig file (64 bytes expected)

// One service request: a GET (form empty) or a form POST of the lines "name=value" (values GBK,
// encoded on the wire), through a client of the fetch layer (proxy settings, 30 s read
// time-out, the service deadline, no user-agent). Fills body and returns true when a reply of at
// most maxBytes came with a 2xx status; otherwise body is "" and the result false. Inside a
// ServiceJob that has been stopped, the request fails at once.
bool serviceRequest(const std::string& url, const std::vector<std::string>& form, std::string& body,
                    size_t maxBytes = kMaxReplyBytes);

// The same for a text reply, with every CR and LF removed (the form the markers and records
// are read from). "" on any failure.
std::string serviceText(const std::string& url, const std::vector<std::string>& form = {},
                        size_t maxBytes = kMaxReplyBytes);

}  // namespace lumo::service
