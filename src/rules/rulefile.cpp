/*
 * Reads and writes the site rule file format, which is blocks placed back to back, each led by a
 * 32-bit little-endian length. It also keeps the loaded site rule text as a shared snapshot behind
 * a mutex. A lookup turns a URL into a key, tries shorter keys in turn, and pulls the eleven
 * s0..s10 fields out of the first matching record with a regular expression. A refresh asks the
 * service for a version and file address, checks a signed statement when a publisher key is set,
 * and downloads and checks the file. Only after that does installRuleRefresh write the file, store
 * the version and swap the rule text.
 */
#include "rules/rulefile.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "base/files.h"
#include "base/filestatement.h"
#include "base/paths.h"
#include "rules/http.h"
#include "text/regexp.h"

namespace lumo {

namespace {

// Guards only copying and swapping the pointer; readers keep their own shared_ptr and read the
// text outside the lock.
std::mutex gRuleTextMutex;
// Starts as an empty string, so siteRuleText never hands out a null pointer before loadSiteRules
// runs.
std::shared_ptr<const std::string> gRuleText = std::make_shared<const std::string>();

// Content of the block at `pos`, or false when the length field is missing or bad.
bool blockAt(std::string_view bytes, size_t pos, std::string_view& content) {
    // Written as a subtraction so pos + 4 cannot overflow; both callers keep pos at or below size
    // by advancing only over blocks already checked.
    if (bytes.size() - pos < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    // Little-endian assembly: bytes 05 01 00 00 give 0x105 = 261. Read as signed, a set top bit
    // makes the length negative, and the next check rejects it.
    auto length = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    // The room left after the length field; a length exactly equal to it makes the block end at
    // the end of the input.
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - pos - 4) return false;
    content = bytes.substr(pos + 4, static_cast<size_t>(length));
    return true;
}

// Leaves text untouched when nothing matches, because pos stays 0. Replaced text is not searched
// again, so "..." with ".." to "." becomes "..".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out += to;
    }
    if (pos == 0) return;
    out.append(text, pos);
    text = std::move(out);
}

// The text between the first `open` and the first `close`; false when either is missing
// or the close tag comes first.
bool between(const std::string& text, const std::string& open, const std::string& close,
             std::string& value) {
    // Both tags are searched from the start on their own, so a close tag that comes before the
    // open tag, or overlaps it, fails instead of matching a later pair.
    size_t a = text.find(open);
    size_t b = text.find(close);
    if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return false;
    value = text.substr(a + open.size(), b - a - open.size());
    return true;
}

}  // namespace

// Skips whole blocks by their lengths until block number `block` is reached; any bad length on the
// way, or running out of blocks, gives "".
std::string ruleBlockText(std::string_view fileBytes, int block) {
    if (block < 0) return {};
    size_t pos = 0;
    std::string_view content;
    for (int i = 0;; ++i) {
        if (!blockAt(fileBytes, pos, content)) return {};
        if (i == block) break;
        pos += 4 + content.size();
    }
    return textLines(content);
}

// An empty input counts 0 blocks and is refused; a trailing partial length field fails blockAt;
// fewer than two blocks means no site rule block 1.
bool isRuleFile(std::string_view fileBytes) {
    size_t pos = 0;
    int count = 0;
    std::string_view content;
    while (pos < fileBytes.size()) {
        if (!blockAt(fileBytes, pos, content)) return false;
        pos += 4 + content.size();
        ++count;
    }
    return count >= 2;
}

// Writes each length little-endian, the layout blockAt reads back.
std::string makeRuleFile(const std::vector<std::string>& blocks) {
    std::string out;
    for (const auto& b : blocks) {
        auto n = static_cast<std::uint32_t>(b.size());
        for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
        out += b;
    }
    return out;
}

// Builds the record shape getdsbykey's pattern looks for, with fields s0 through s10 in order.
std::string siteRuleRecord(std::string_view key, const std::array<std::string, 11>& fields) {
    std::string r = "<dw><wk>" + std::string(key) + "</wk>";
    for (size_t n = 0; n < fields.size(); ++n) {
        const std::string k = std::to_string(n);
        r += "<s" + k + ">" + fields[n] + "</s" + k + ">";
    }
    return r + "</dw>";
}

// A file that cannot be read gives "", the same as a missing block.
std::string getsetstr(int block) {
    std::string bytes;
    if (!readFileBytes(programPath("db/bookset.dat"), bytes)) return {};
    return ruleBlockText(bytes, block);
}

std::string shh(std::string_view text) {
    std::string out(text);
    replaceAll(out, "{{br}}", "\r\n");
    return out;
}

std::string geturlkey(std::string_view url) {
    std::string key(url);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (char& c : key)
        if (c == '\\') c = '/';
    replaceAll(key, "http://", ".");
    replaceAll(key, "https://", ".");
    replaceAll(key, "www", ".");
    while (key.find("..") != std::string::npos) replaceAll(key, "..", ".");
    if (size_t slash = key.find('/'); slash != std::string::npos) key.resize(slash);
    return key;
}

// Each later try drops the first character and keeps what follows the next dot. ".example.com"
// gives ".example.com", then "com", and "com" again, because a key without a dot stays as it is. A
// key whose only dot is its first character turns into ".", and the next round stops there.
std::vector<std::string> urlKeyTries(const std::string& key) {
    std::vector<std::string> tries;
    std::string k = key;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (tries.back() == ".") break;
            if (k.find('.') != std::string::npos) {
                k.erase(0, 1);
                size_t dot = k.find('.');
                k = dot != std::string::npos ? k.substr(dot + 1) : ".";
            }
        }
        tries.push_back(k);
    }
    return tries;
}

// The key goes into the pattern as it is, so its dots match any byte. A key holding other pattern
// characters may not compile; that is caught below. Each lazy group stops at its own close tag.
std::vector<std::string> getdsbykey(const std::string& ruleText, const std::string& key) {
    std::string fields;
    for (int n = 0; n <= 10; ++n) {
        std::string s = std::to_string(n);
        fields += "<s" + s + ">(.*?)</s" + s + ">";
    }
    try {
        auto tries = urlKeyTries(key);
        for (size_t i = 0; i < tries.size(); ++i) {
            const std::string& k = tries[i];
            // Repeats only ever come in a row, because a key stops changing once it has no dot, so
            // comparing with the previous try is enough.
            if (i > 0 && k == tries[i - 1]) continue;  // same try, same nothing
            RegExp re("<dw><wk>" + k + "</wk>" + fields + "</dw>");
            auto matches = re.Execute(ruleText);
            if (matches.empty()) continue;
            std::vector<std::string> rule;
            // Each field has "{{br}}" turned into CR LF; resize keeps the list at the eleven
            // entries callers check for.
            for (const auto& group : matches.front().submatches) rule.push_back(shh(group));
            rule.resize(11);
            return rule;
        }
    } catch (const RegexError&) {
        // A key that is no valid pattern finds no rule.
    }
    return {};
}

std::vector<std::string> getdsbykey(const std::string& key) {
    auto text = siteRuleText();
    return getdsbykey(*text, key);
}

// The pointer is copied under the lock, so a concurrent swap cannot release the text while it is
// being taken.
std::shared_ptr<const std::string> siteRuleText() {
    std::lock_guard lock(gRuleTextMutex);
    return gRuleText;
}

void setSiteRuleText(std::string text) {
    // The new string is wrapped before locking, so the lock covers only the swap.
    auto fresh = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(gRuleTextMutex);
    gRuleText.swap(fresh);
    // the old text dies with `fresh` after the lock, or with its last reader
}

void loadSiteRules() { setSiteRuleText(getsetstr(1)); }

std::optional<RuleRefresh> fetchRuleRefresh(const UpsetContext& context,
                                            const std::atomic<bool>* stop) {
    auto client = creathttp(0);
    if (!client) return std::nullopt;
    // The client is given !stop on each progress report, so a transfer under way can be cut off
    // once stop is set.
    if (stop) client->setProgress([stop](long long, long long) { return !stop->load(); });
    std::string lpv = context.versionid;
    // The version is sent without dots: "1.00" goes out as "100".
    std::erase(lpv, '.');
    std::string reply;
    // The body limit is set again before every fetch, so the reply, the statement, the signature
    // and the file each have their own bound.
    client->setMaxBody(kMaxRuleReplyBytes);
    if (!client->fetch(context.serviceUrl + "lp_set.php?lpv=" + lpv + "&stv=" + context.setvid, {},
                       reply))
        return std::nullopt;
    if (reply.find("<si>") == std::string::npos || reply.find("<st>") == std::string::npos)
        return std::nullopt;
    RuleRefresh refresh;
    std::string address;
    if (!between(reply, "<si>", "</si>", refresh.version) ||
        !between(reply, "<st>", "</st>", address) || address.empty())
        return std::nullopt;
    // The version goes into set.ini as one value: a line break in it would write other keys.
    if (refresh.version.size() > 256 ||
        std::any_of(refresh.version.begin(), refresh.version.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    // Stays empty without a publisher key; the file is then taken on the reply's word alone.
    std::optional<Statement> statement;
    if (!context.publisherKey.empty()) {
        // Whoever answers for the service must not choose the sites every reader fetches.
        auto key = publisherKey(context.publisherKey);
        std::string statementAddress, text, signature;
        if (!key || !between(reply, "<ss>", "</ss>", statementAddress) || statementAddress.empty())
            return std::nullopt;
        client->setMaxBody(static_cast<long long>(kMaxStatementBytes));
        if (!client->fetch(statementAddress, {}, text)) return std::nullopt;
        client->setMaxBody(static_cast<long long>(kSignatureBytes));
        if (!client->fetch(statementAddress + ".sig", {}, signature)) return std::nullopt;
        // The statement must match the offered version and the installed setvid, so an older
        // signed statement cannot reinstall an earlier file.
        statement = acceptedStatement(text, signature, *key, kRulesStatement, refresh.version,
                                      context.setvid);
        if (!statement) return std::nullopt;
    }
    client->setMaxBody(kMaxRuleFileBytes);
    if (!client->fetch(address, {}, refresh.file)) return std::nullopt;
    // The signature check covers the exact downloaded bytes and runs before the format check.
    if (statement && !describes(*statement, refresh.file)) return std::nullopt;
    // An error page or a cut-off download must not replace working rules.
    if (!isRuleFile(refresh.file)) return std::nullopt;
    return refresh;
}

bool installRuleRefresh(const RuleRefresh& refresh, const UpsetContext& context) {
    // The result is not checked here; a missing folder shows up as a failed write on the next
    // line.
    makeDirs(programPath("db"));
    // The file is written first, so when this fails the version and the rule text are still the
    // old ones.
    if (!writeFileAtomic(programPath("db/bookset.dat"), refresh.file)) return false;
    if (context.storeSetvid) context.storeSetvid(refresh.version);
    if (context.markSearchReload) context.markSearchReload();
    // From the bytes just written, so a second writer cannot mix into this reload.
    setSiteRuleText(ruleBlockText(refresh.file, 1));
    return true;
}

// No stop flag, so the fetch runs until it succeeds or fails.
bool upset(const UpsetContext& context) {
    auto refresh = fetchRuleRefresh(context);
    return refresh && installRuleRefresh(*refresh, context);
}

}  // namespace lumo
