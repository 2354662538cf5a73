#pragma once
// The site rule file db/bookset.dat (length-prefixed blocks: 0 search sites, 1 site rules),
// the in-memory site rule text and the lookup of a site's rule by URL key.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The text of one block of a rule file's bytes, lines ended by CR LF. "" when the block
// does not exist, its length (or that of a block before it) is negative or runs past the
// end, or it is empty.
std::string ruleBlockText(std::string_view fileBytes, int block);

// True when the bytes are whole blocks back to back and hold at least blocks 0 and 1.
bool isRuleFile(std::string_view fileBytes);

// The bytes of a rule file made of these block contents (tests, the service).
std::string makeRuleFile(const std::vector<std::string>& blocks);

// One site rule record: "<dw><wk>key</wk><s0>..</s0>...<s10>..</s10></dw>".
std::string siteRuleRecord(std::string_view key, const std::array<std::string, 11>& fields);

// Block `block` of db/bookset.dat in the program folder as text.
std::string getsetstr(int block);

// Every "{{br}}" becomes CR LF.
std::string shh(std::string_view text);

// The URL key of an address: lower case, "http://", "https://" and "www" as ".", runs of
// dots folded, cut before the first "/".
std::string geturlkey(std::string_view url);

// The keys getdsbykey tries for a URL key, in order (at most five; "." ends the list).
std::vector<std::string> urlKeyTries(const std::string& key);

// The 11 fields s0..s10 of the first site rule in `ruleText` for the key (trying shorter keys),
// or an empty list when none matches.
std::vector<std::string> getdsbykey(const std::string& ruleText, const std::string& key);

// The same lookup in the loaded site rule text.
std::vector<std::string> getdsbykey(const std::string& key);

// The loaded site rule text. Readers keep the snapshot they got; a reload swaps it whole.
std::shared_ptr<const std::string> siteRuleText();
void setSiteRuleText(std::string text);

// Loads the site rule text from block 1 of db/bookset.dat.
void loadSiteRules();

// What the rule refresh needs from the rest of the program.
struct UpsetContext {
    std::string serviceUrl;                               // service base URL, ends with "/"
    std::string versionid;                                // program version, e.g. "1.00"
    std::string setvid;                                   // rule version now installed
    std::function<void(const std::string&)> storeSetvid;  // saves the new rule version at once
    std::function<void()> markSearchReload;               // search rebuilds its site list
    // The build's publisher key, hexadecimal. Set: a rule file is taken only with a signed
    // "lumopage-rules 1" statement of the offered version, newer than setvid, that describes
    // its bytes. Empty (a developer's or a trial build): the service's file is taken as it is.
    std::string publisherKey;
};

// A newer rule file the service offered, downloaded and checked, not yet installed.
struct RuleRefresh {
    std::string version;  // the new setvid
    std::string file;     // the bytes of db/bookset.dat
};

// The service's reply and the rule file come from outside: bounded.
constexpr long long kMaxRuleReplyBytes = 64 * 1024;
constexpr long long kMaxRuleFileBytes = 32LL * 1024 * 1024;

// The network half of the refresh, safe on any thread: asks the service and downloads the
// offered file, with a publisher key also the statement (address between "<ss>" and "</ss>")
// and its signature (that address + ".sig"). nullopt when nothing is offered or anything
// fails, and as soon as `stop` is set (within about a second).
std::optional<RuleRefresh> fetchRuleRefresh(const UpsetContext& context,
                                            const std::atomic<bool>* stop = nullptr);

// The installing half, on the thread that owns the settings: writes db/bookset.dat (a
// crash leaves the old or the new file), stores the rule version, marks the search for
// reload and swaps the site rule text whole. False, with nothing changed, when the file
// cannot be written.
bool installRuleRefresh(const RuleRefresh& refresh, const UpsetContext& context);

// Both halves in a row: asks the service for a newer rule file and installs it. True when one
// was installed; any failure leaves the file, the rule version and the rule text as they were.
bool upset(const UpsetContext& context);

}  // namespace lumo
