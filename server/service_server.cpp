/*
 * Implements the service's HTTP endpoints over a store, a password checker, login and registration
 * guards, and the published files. The constructor normalises the public address and registers
 * every route. open must then prepare the data folder, the store and the demo rule file before
 * bind and run serve requests, since the handlers dereference the store. Account routes all pass
 * through readForm and then login, which reaches the handler either at once or from a hashing
 * worker through res.later. Version routes read settings and signed statements from the
 * publications and answer with short GBK tag replies or "<latest>".
 */
#include "server/service_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/filestatement.h"
#include "base/gbk.h"
#include "server/demo_catalogue.h"
#include "server/demo_rules.h"
#include "server/form_data.h"
#include "server/release_publisher.h"
#include "server/rule_file.h"
#include "server/service_pages.h"
#include "server/user_name.h"

namespace lumo {
namespace {

// Every reply is labelled GBK: text replies carry the reader's tag protocol, and HTML replies
// carry the pages that sendPage converts.
const char* const kTextType = "text/plain; charset=gbk";
const char* const kHtmlType = "text/html; charset=gbk";
// Rows made room for at once; a form that names more grows its list as rows arrive.
constexpr long long kReserveRows = 10000;
// Password hashes run on a few workers only (each takes 64 MB); a check waits this long at most.
constexpr int kHashWorkers = 2;
// Hash jobs beyond the busy workers wait in a queue of this length; bind hands the limit to the
// HTTP server.
constexpr size_t kHashQueue = 64;
// Measured from when login queued the check, not from when a worker picks it up.
constexpr auto kMaxHashWait = std::chrono::seconds(2);
// Relative to the published files folder; open writes the demo sites' rules here.
const char* const kDemoRules = "demo/bookset.dat";

// Sends the text unconverted: callers pass text that is already GBK, or plain ASCII tags.
void reply(HttpResponse& res, const std::string& gbk) { res.set(gbk, kTextType); }

// The status goes out with a bare "<fail>" body, which is what the reader tests for.
void fail(HttpResponse& res, int status) {
    res.status = status;
    reply(res, "<fail>");
}

// "<fail>" with a reason for whoever reads the reply (the reader itself shows none).
void fail(HttpResponse& res, int status, const char* reasonUtf8) {
    res.status = status;
    reply(res, "<fail>" + utf8ToGbk(reasonUtf8));
}

// 413 marks a shelf or search setting that is larger than the configured per-account limits.
void overLimit(HttpResponse& res) { fail(res, 413, "超出了每个账号可以保存的数量。"); }

// The tags of a lp_getstack.php record: a stored text holding one would end its record early
// or start a forged one in every reader that lists the shelf.
const std::initializer_list<std::string_view> kRecordTags = {
    "<book>", "</book>", "<bn>", "</bn>", "<an>", "</an>", "<bt>", "</bt>", "<du>", "</du>"};
const std::initializer_list<std::string_view> kSearchSetTags = {"<searchset>", "</searchset>"};

// True when the text holds one of the tags, with ASCII letters in any case and CR and LF
// dropped first, the way a reader reads its replies.
bool holdsTag(const std::string& text, std::initializer_list<std::string_view> tags) {
    // Every tag starts with '<', so text without one cannot match and skips the copy.
    if (text.find('<') == std::string::npos) return false;
    std::string folded;
    folded.reserve(text.size());
    // Example: "<B\r\nOOK>" folds to "<book>" and counts as a record tag.
    for (unsigned char c : text)
        if (c != '\r' && c != '\n') folded += static_cast<char>(std::tolower(c));
    for (auto tag : tags)
        if (folded.find(tag) != std::string::npos) return true;
    return false;
}

// Only the four stored fields are checked; a tag in any of them rejects the row on upload or hides
// it when the shelf is listed.
bool rowHoldsTag(const BookRow& r) {
    return holdsTag(r.bookname, kRecordTags) || holdsTag(r.authorname, kRecordTags) ||
           holdsTag(r.booktype, kRecordTags) || holdsTag(r.downurl, kRecordTags);
}

// The sum of recordBytes over the rows; it serves both the shelf byte limit and the sizing of the
// getstack reply.
size_t shelfBytes(const std::vector<BookRow>& rows) {
    size_t bytes = 0;
    for (const auto& r : rows) bytes += recordBytes(r);
    return bytes;
}

// Lines as a reader splits the text: CR LF, CR or LF ends a line; a last line needs no end.
size_t lineCount(const std::string& text) {
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair is stepped over as one end, so the next check sees the LF and counts once.
        // Example: "a\r\nb" counts 1 here and 1 more for the unterminated "b", giving 2; "a\n"
        // gives 1 and "" gives 0.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') ++lines;
    }
    return lines + (!text.empty() && text.back() != '\r' && text.back() != '\n');
}

void sendPage(HttpResponse& res, const std::string& htmlUtf8) {
    res.set(utf8ToGbk(htmlUtf8), kHtmlType);
}

// A decimal number, or nothing for any other text.
std::optional<long long> number(const std::string& text) {
    // At most 18 digits keeps stoll within long long, whose largest value has 19 digits; signs,
    // spaces and dots all fail.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// Turns a dotted release such as "1.2.3" into "123", so that releaseReply can compare it as a
// number with the reader's lpv.
std::string withoutDots(std::string text) {
    std::erase(text, '.');
    return text;
}

// Percent-encodes each byte outside the unreserved set, keeping '/' so subfolders stay paths. A
// space becomes "%20", and each byte of a GBK character is encoded on its own.
std::string urlPath(const std::string& relative) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : relative) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Chosen by the path's ending with its case as written, so "a.PNG" is sent as
// application/octet-stream.
std::string contentTypeOf(const std::string& path) {
    auto ends = [&](const char* ext) {
        size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (ends(".png")) return "image/png";
    if (ends(".gif")) return "image/gif";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".html") || ends(".htm")) return kHtmlType;
    if (ends(".txt")) return kTextType;
    return "application/octet-stream";
}

}  // namespace

// options_ is declared first, so the members after it read the moved-in options.
ServiceServer::ServiceServer(ServiceOptions options)
    : options_(std::move(options)),
      passwords_(options_.cheapHashing),
      registrations_(options_.registrationsPerHour),
      publications_(options_.dataDir) {
    if (!options_.publicUrl.empty() && options_.publicUrl.back() != '/') options_.publicUrl += '/';
    routes();
}

bool makePrivateDir(const std::string& dir) {
    return !dir.empty() && makeDirs(dir) && ::chmod(dir.c_str(), 0700) == 0;
}

bool ServiceServer::open(std::string& error) {
    const std::string& dir = options_.dataDir;
    // The steps run in order and stop at the first failure with error set: private folder, write
    // test, store, publications, then the demo rule file.
    if (!makePrivateDir(dir)) {
        error = "cannot use data folder " + dir + ": it cannot be created or made private";
        return false;
    }
    // Writing and then removing a small file proves the folder takes writes before the database is
    // created in it.
    std::string probe = dir + "/.write-test";
    if (!writeFileAtomic(probe, "ok")) {
        error = "cannot use data folder " + dir + ": it is not writable";
        return false;
    }
    std::remove(probe.c_str());
    std::string why;
    // An explicit database location, either a PostgreSQL address or a SQLite path, wins; otherwise
    // service.db in the data folder is opened.
    if (!options_.database.empty()) {
        store_ = openServiceStore(options_.database, why);
        if (!store_) {
            error = "cannot use the database: " + why;
            return false;
        }
    } else if (!(store_ = openServiceStore(dir + "/service.db", why))) {
        error = "cannot use data folder " + dir + ": database: " + why;
        return false;
    }
    if (!publications_.prepare(why)) {
        error = "cannot use data folder " + dir + ": " + why;
        return false;
    }
    if (options_.demoPort > 0) {
        // The demo sites' rules for the port they really use; rewritten only on change so
        // that the rule version (the file's time) stays put.
        std::string bytes, old;
        if (!buildRuleFile(demoRuleSource(), DemoCatalogue::gbkSite(options_.demoPort),
                           DemoCatalogue::utf8Site(options_.demoPort), bytes, why)) {
            error = "demo rule source: " + why;
            return false;
        }
        std::string path = publications_.filesDir() + "/" + kDemoRules;
        // A missing or unreadable old file counts as changed, so the rules are written on the
        // first start.
        if (!readFileBytes(path, old) || old != bytes) {
            if (!makeDirs(publications_.filesDir() + "/demo") || !writeFileAtomic(path, bytes)) {
                error = "cannot write " + path;
                return false;
            }
        }
    }
    return true;
}

int ServiceServer::bind(const std::string& host, int port, std::string& error) {
    // The options are copied into the HTTP server's limits before binding, so they hold from the
    // first request.
    HttpServer::Limits& limits = server_.limits();
    limits.maxBody = options_.maxBody;
    // An oversized body gets the same "<fail>" text reply that the reader gets for other errors.
    limits.tooLargeBody = "<fail>";
    limits.tooLargeType = kTextType;
    // Workers run the res.later jobs, which here are password hashes, so this count bounds the
    // memory hashing can take.
    limits.workers = kHashWorkers;
    limits.maxQueued = kHashQueue;
    // Store operations run on the I/O threads; enough of them that one waiting for the
    // database leaves the others serving.
    limits.ioThreads = 16;
    limits.accessLog = options_.accessLog;
    limits.headMillis = options_.headMillis;
    limits.bodyMillis = options_.bodyMillis;
    limits.idleSeconds = options_.idleSeconds;
    limits.maxPerAddress = options_.maxPerAddress;
    limits.trustedProxies = options_.trustedProxies;
    int bound = server_.bind(host, port, error);
    if (bound > 0 && options_.publicUrl.empty())
        options_.publicUrl = "http://" + host + ":" + std::to_string(bound) + "/";
    return bound;
}

void ServiceServer::run() { server_.run(); }

void ServiceServer::stop() { server_.stop(); }

std::optional<FormData> ServiceServer::readForm(HttpRequest& req, HttpResponse& res) {
    // Multipart bodies are refused with 415 before any parsing.
    if (req.isMultipart()) {
        fail(res, 415);
        return std::nullopt;
    }
    std::string type = req.header("Content-Type");
    // Example: "Application/X-WWW-Form-Urlencoded ; charset=gbk" becomes
    // "application/x-www-form-urlencoded" and is accepted; a missing header is also read as a
    // form.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!type.empty() && type != "application/x-www-form-urlencoded") {
        fail(res, 415);
        return std::nullopt;
    }
    FormData form = FormData::parse(req.body);
    // The fields are copies: the body goes at once, so a large one is not held twice.
    std::string().swap(req.body);
    return form;
}

void ServiceServer::login(const std::string& client, FormData form, HttpResponse& res,
                          AccountHandler then) {
    // The failure reply is set first, so every early return below leaves "<loginfail>" in place
    // unless fail or the handler replaces it.
    reply(res, "<loginfail>");
    if (!form.has("username") || !form.has("password")) return;
    std::string user = form.value("username");
    std::string password = form.value("password");
    if (user.empty() || password.empty()) return;
    // A blocked client or account returns before the store is asked, and no further failure is
    // recorded.
    if (!guard_.allowed(client, user)) return;
    std::optional<std::string> hash;
    // A store that cannot be asked is the service's fault, not a wrong password to back
    // off from.
    if (!store_->findPasswordHash(user, hash)) return fail(res, 500);
    // An unknown user counts as a failed attempt just like a wrong password, so guessing names
    // also leads to backing off.
    if (!hash) {
        guard_.failed(client, user);
        return;
    }
    // A pair verified before skips the slow hash, and the handler runs on this thread.
    if (passwords_.remembered(user, password, *hash)) {
        guard_.succeeded(client, user);
        return then(form, user, res);
    }
    auto queued = std::chrono::steady_clock::now();
    // Everything the worker needs is captured by value, since this call has returned by the time
    // the job runs; the form is moved rather than copied.
    res.later = [this, client, user, password, hash = *hash, form = std::move(form),
                 then = std::move(then), queued](HttpResponse& r) {
        // A check that waited too long is refused rather than keep the client longer.
        if (std::chrono::steady_clock::now() - queued > kMaxHashWait) return;
        // A wrong password is recorded against both the client and the user.
        if (!passwords_.verify(user, password, hash)) return guard_.failed(client, user);
        guard_.succeeded(client, user);
        then(form, user, r);
    };
}

std::optional<std::vector<BookRow>> ServiceServer::rowsOf(const FormData& form,
                                                          HttpResponse& res) const {
    // number rejects empty, signed and non-numeric counts, so an upcount of "-1" or "abc" gets
    // 400; an accepted count is never negative, so the unsigned cast below only widens it for the
    // comparison.
    auto count = number(form.value("upcount"));
    if (!count) {
        fail(res, 400);
        return std::nullopt;
    }
    // More rows than a shelf may hold are refused before they are read.
    if (static_cast<unsigned long long>(*count) > options_.maxShelfRows) {
        overLimit(res);
        return std::nullopt;
    }
    std::vector<BookRow> rows;
    rows.reserve(static_cast<size_t>(std::min(*count, kReserveRows)));
    for (long long i = 0; i < *count; ++i) {
        std::string n = std::to_string(i);
        // A row needs at least one of its four fields. With upcount 2, a form holding only
        // bookname0 and downurl1 passes, while one that names no field of row 1 gets 400.
        if (!form.has("bookname" + n) && !form.has("authorname" + n) && !form.has("booktype" + n) &&
            !form.has("downurl" + n)) {
            fail(res, 400);
            return std::nullopt;
        }
        rows.push_back({form.value("bookname" + n), form.value("authorname" + n),
                        form.value("booktype" + n), form.value("downurl" + n)});
        // The first tagged row ends the whole upload with a reason, and none of the rows reach the
        // store.
        if (rowHoldsTag(rows.back())) {
            fail(res, 400,
                 "书名、作者、分类和地址里不能有网络书架的记录标记（book、bn、an、bt、du）。");
            return std::nullopt;
        }
    }
    return rows;
}

std::string ServiceServer::fileUrl(const std::string& relative) const {
    return options_.publicUrl + "files/" + urlPath(relative);
}

bool ServiceServer::signedIfProgram(const std::string& relative, bool run) const {
    // A file that does not resolve, or cannot be read, never counts as signed.
    auto path = publications_.resolve(relative);
    if (!path) return false;
    std::string bytes;
    if (!readFileBytes(*path, bytes)) return false;
    // Only a program (as isProgramFile judges it) or a file marked to run needs its ".sig"; any
    // other file passes once it is readable.
    return !(run || isProgramFile(bytes)) || publications_.resolve(relative + ".sig").has_value();
}

std::optional<Statement> ServiceServer::publishedStatement(const std::string& relative,
                                                           std::string_view kind) const {
    const std::string name = relative + std::string(kStatementSuffix);
    auto file = publications_.resolve(relative);
    auto statementPath = publications_.resolve(name);
    std::string bytes, text;
    // The file, its statement and the statement's signature must all resolve, and both files must
    // read; any gap yields nothing.
    if (!file || !statementPath || !publications_.resolve(name + ".sig") ||
        !readFileBytes(*statementPath, text) || !readFileBytes(*file, bytes))
        return std::nullopt;
    // Only a statement of these very bytes: one left from an earlier file would make signed
    // readers refuse and tell the others a wrong version.
    auto statement = readStatement(text, kind);
    // The statement must parse as the asked kind, describe these bytes and pass the version
    // comparison with "0".
    if (!statement || !describes(*statement, bytes) ||
        !compareVersions(statement->value("version"), "0"))
        return std::nullopt;
    return statement;
}

std::string ServiceServer::releaseReply(const std::string& lpv) const {
    std::string release = publications_.setting("release");
    // Example: release "1.2.3" becomes 123. An lpv of "122" is offered the release, while "123" or
    // "200" gets nothing. A missing or non-numeric lpv leaves asked empty, so the release is
    // offered.
    auto published = number(withoutDots(release));
    auto asked = number(lpv);
    // An empty or non-numeric release setting offers nothing.
    if (!published || (asked && *asked >= *published)) return {};
    // A release the updater could not install whole is not offered at all: without its
    // signed manifest the updater takes none of its files.
    if (!manifestPublished(release)) return {};
    std::string records;
    for (const auto& f : publications_.releaseFiles()) {
        // One missing, unsigned or badly named file withdraws the whole list, not just its own
        // entry.
        if (!safeTarget(f.target) || !signedIfProgram(f.path, f.run == "1")) return {};
        // Each entry gives the install target in GBK, its download address and its run flag.
        records += "<upx><nm>" + utf8ToGbk(f.target) + "</nm><ur>" + fileUrl(f.path) + "</ur><tp>" +
                   f.run + "</tp></upx>";
    }
    return "<mlpv>" + release + "</mlpv><mf>" + fileUrl(releaseManifestPath(release)) + "</mf>" +
           records;
}

bool ServiceServer::manifestPublished(const std::string& release) const {
    const std::string manifest = releaseManifestPath(release);
    // Both the manifest and its ".sig" must resolve.
    return publications_.resolve(manifest) && publications_.resolve(manifest + ".sig");
}

// Uses the same tests as the replies, so each problem names something that readers would not be
// offered or would refuse.
std::vector<std::string> ServiceServer::check() const {
    std::vector<std::string> problems;
    std::string rules = publications_.setting("rules");
    // Each rule file gets at most one message: when the file is missing, that is reported instead
    // of its statement.
    if (!rules.empty() && !publications_.resolve(rules))
        problems.push_back("rule file files/" + rules + " is missing");
    else if (!rules.empty() && !publishedStatement(rules, kRulesStatement))
        problems.push_back("rule file files/" + rules +
                           " has no signed statement of its bytes (rules --key): readers built "
                           "with a publisher key keep their old rules");
    std::string updater = publications_.setting("updater");
    // Only an updater file that resolves is checked, for its signature first and then for its
    // statement.
    if (!updater.empty() && publications_.resolve(updater)) {
        if (!signedIfProgram(updater))
            problems.push_back("updater files/" + updater +
                               " has no signature (.sig): not offered");
        else if (!publishedStatement(updater, kUpdaterStatement))
            problems.push_back("updater files/" + updater +
                               " has no signed statement of its bytes (sign --version): readers "
                               "refuse it");
    }
    const std::string release = publications_.setting("release");
    if (!release.empty() && !manifestPublished(release))
        problems.push_back("release " + release + " has no signed manifest (files/" +
                           releaseManifestPath(release) +
                           " and .sig; lumopage-service release writes both): not offered");
    // Each bad release file is reported on its own, although releaseReply drops the whole release
    // for any one of them.
    if (!release.empty())
        for (const auto& f : publications_.releaseFiles())
            if (!safeTarget(f.target) || !signedIfProgram(f.path, f.run == "1"))
                problems.push_back("release file " + f.target + " (files/" + f.path +
                                   ") is missing, unsigned or has a bad name: release not offered");
    return problems;
}

void ServiceServer::routes() {
    using Req = HttpRequest;
    using Res = HttpResponse;

    // Account and network bookshelf: form POSTs.
    auto account = [this](const char* path, AccountHandler handler) {
        // Every account route reads the form and then logs in; the handler runs only for a
        // verified name and password, and receives that account name.
        server_.post(path, [this, handler](Req& req, Res& res) {
            auto form = readForm(req, res);
            if (!form) return;
            login(req.client, std::move(*form), res, handler);
        });
    };
    account("/lp_login.php",
            [](const FormData&, const std::string&, Res& res) { reply(res, "<ok>"); });
    account("/lp_getstack.php", [this](const FormData&, const std::string& user, Res& res) {
        std::vector<BookRow> rows;
        if (!store_->getStack(user, rows)) return fail(res, 500);
        std::string out = "<ok>";
        // The 4 is the length of "<ok>"; shelfBytes sizes the rest of the string for the records.
        out.reserve(4 + shelfBytes(rows));
        for (const auto& r : rows) {
            // A row stored before uploads were checked is left out rather than break the list.
            if (rowHoldsTag(r)) continue;
            out += "<book><bn>" + r.bookname + "</bn><an>" + r.authorname + "</an><bt>" +
                   r.booktype + "</bt><du>" + r.downurl + "</du></book>";
        }
        reply(res, out);
    });
    account("/lp_bookstacksave.php",
            [this](const FormData& form, const std::string& user, Res& res) {
                auto rows = rowsOf(form, res);
                if (!rows) return;
                // Saving is checked against the limit here because it replaces the old list;
                // adding leaves the check to the store, which must count the rows already kept.
                if (!shelfLimit().admits(rows->size(), shelfBytes(*rows))) return overLimit(res);
                if (!store_->saveStack(user, *rows)) return fail(res, 500);
                reply(res, "<ok>");
            });
    account("/lp_bookstackadd.php",
            [this](const FormData& form, const std::string& user, Res& res) {
                auto rows = rowsOf(form, res);
                if (!rows) return;
                bool over = false;
                if (!store_->addStack(user, *rows, shelfLimit(), over))
                    return over ? overLimit(res) : fail(res, 500);
                reply(res, "<ok>");
            });
    account("/lp_clearstack.php", [this](const FormData&, const std::string& user, Res& res) {
        if (!store_->clearStack(user)) return fail(res, 500);
        reply(res, "<ok>");
    });
    account("/lp_searchsetsave.php",
            [this](const FormData& form, const std::string& user, Res& res) {
                if (!form.has("searchset")) return fail(res, 400);
                std::string text = form.value("searchset");
                // Size is checked first, then lines, then tags, so an oversized text gets 413
                // before any scan.
                if (text.size() > options_.maxSearchSetBytes ||
                    lineCount(text) > options_.maxSearchSetLines)
                    return overLimit(res);
                if (holdsTag(text, kSearchSetTags))
                    return fail(res, 400, "搜索配置里不能有 searchset 标记。");
                if (!store_->saveSearchSet(user, text)) return fail(res, 500);
                reply(res, "<ok>");
            });
    account("/lp_getsearchset.php", [this](const FormData&, const std::string& user, Res& res) {
        std::string text;
        if (!store_->getSearchSet(user, text)) return fail(res, 500);
        // Saves refuse text holding a searchset tag, so the stored text is sent unescaped inside
        // the wrapper.
        reply(res, "<ok><searchset>" + text + "</searchset>");
    });

    // Versions and published files.
    // The rule file and the updater: the version of their signed statement, which the reply
    // leads to ("<ss>", "<us>"); without one the file's time.
    server_.get("/lp_set.php", [this](Req& req, Res& res) {
        // With no rules setting there is nothing to offer.
        std::string rules = publications_.setting("rules");
        if (rules.empty()) return reply(res, "<latest>");
        if (auto statement = publishedStatement(rules, kRulesStatement)) {
            std::string version = statement->value("version");
            // newerVersion compares the statement's version with the reader's stv; only a newer
            // version is offered, with links to the file and to its statement.
            if (!newerVersion(version, req.param("stv"))) return reply(res, "<latest>");
            return reply(res, "<si>" + version + "</si><st>" + fileUrl(rules) + "</st><ss>" +
                                  fileUrl(rules + std::string(kStatementSuffix)) + "</ss>");
        }
        // Without a valid statement the file's time serves as the version; a non-numeric stv
        // counts as 0, so any positive time is offered.
        long long version = publications_.fileVersion(rules);
        long long asked = number(req.param("stv")).value_or(0);
        if (version > 0 && asked < version)
            return reply(res,
                         "<si>" + std::to_string(version) + "</si><st>" + fileUrl(rules) + "</st>");
        reply(res, "<latest>");
    });
    server_.get("/lp_update.php", [this](Req& req, Res& res) {
        std::string updater = publications_.setting("updater");
        // An updater that needs a signature and lacks one is never offered, even when it has a
        // statement.
        if (updater.empty() || !signedIfProgram(updater)) return reply(res, "<latest>");
        if (auto statement = publishedStatement(updater, kUpdaterStatement)) {
            std::string version = statement->value("version");
            if (!newerVersion(version, req.param("upv"))) return reply(res, "<latest>");
            return reply(res, "<ui>" + version + "</ui><up>" + fileUrl(updater) + "</up><us>" +
                                  fileUrl(updater + std::string(kStatementSuffix)) + "</us>");
        }
        long long version = publications_.fileVersion(updater);
        long long asked = number(req.param("upv")).value_or(0);
        if (version > 0 && asked < version)
            return reply(
                res, "<ui>" + std::to_string(version) + "</ui><up>" + fileUrl(updater) + "</up>");
        reply(res, "<latest>");
    });
    server_.get("/lp_checkup.php", [this](Req& req, Res& res) {
        // This route only says whether a release is offered ("[up]"); /lp_checkupxx.php returns
        // the list itself.
        reply(res, releaseReply(req.param("lpv")).empty() ? "<latest>" : "[up]");
    });
    server_.get("/lp_checkupxx.php", [this](Req& req, Res& res) {
        std::string r = releaseReply(req.param("lpv"));
        reply(res, r.empty() ? "<latest>" : r);
    });
    server_.get(R"(/files/(.*))", [this](Req& req, Res& res) {
        // resolve decides which request paths map to a published file; anything it refuses, or
        // that cannot be read, gets 404.
        auto path = publications_.resolve(req.matches[1]);
        std::string bytes;
        if (!path || !readFileBytes(*path, bytes)) return fail(res, 404);
        res.set(std::move(bytes), contentTypeOf(*path).c_str());
    });

    // Notices, portal and skins.
    server_.get("/lp_txtadv.php", [this](Req&, Res& res) {
        std::string out;
        // Each notice is a copy, so the "{service}" substitution leaves the published list
        // unchanged.
        for (auto n : publications_.notices()) {
            for (size_t p; (p = n.address.find("{service}")) != std::string::npos;)
                n.address.replace(p, 9, options_.publicUrl);
            out += "<adv><advtxt>" + n.textUtf8 + "</advtxt><advurl>" + n.address +
                   "</advurl></adv>\r\n";
        }
        // Notices are built in UTF-8 and converted once, at the end.
        reply(res, utf8ToGbk(out));
    });
    server_.get("/lumopage/lp_bookweb.php",
                [this](Req&, Res& res) { sendPage(res, pages::portal(options_.demoPort)); });
    server_.get("/lumopage/top.php", [this](Req& req, Res& res) {
        bool found;
        std::string html = pages::topList(req.param("id"), options_.demoPort, found);
        // An unknown id still gets the page's HTML, with status 404.
        if (!found) res.status = 404;
        sendPage(res, html);
    });
    server_.get("/lp_skin.php", [this](Req&, Res& res) {
        auto skins = publications_.skins();
        std::vector<bool> present;
        // A skin counts as present only when both its file and its preview resolve.
        for (const auto& s : skins)
            present.push_back(publications_.resolve("skins/" + s.file).has_value() &&
                              publications_.resolve("skins/" + s.preview).has_value());
        sendPage(res, pages::skinPage(skins, present, options_.publicUrl + "files/skins/"));
    });

    // Web site.
    server_.get("/", [](Req&, Res& res) { sendPage(res, pages::home()); });
    server_.get("/forum.php", [](Req& req, Res& res) {
        bool found;
        std::string html =
            pages::forum(req.param("mod"), req.param("fid"), req.param("tid"), found);
        if (!found) res.status = 404;
        sendPage(res, html);
    });
    server_.get("/member.php", [this](Req& req, Res& res) {
        std::string mod = req.param("mod");
        // Only "register" and "logging" have pages; any other mod gets the home page with 404.
        if (mod == "register")
            return sendPage(res, options_.registrationOpen ? pages::registerForm("")
                                                           : pages::registrationClosed());
        if (mod == "logging") return sendPage(res, pages::lostPassword());
        res.status = 404;
        sendPage(res, pages::home());
    });
    server_.post("/member.php", [this](Req& req, Res& res) {
        // The body is read and its type checked before mod, so a wrong content type gets 415 even
        // on another mod.
        auto form = readForm(req, res);
        if (!form) return;
        if (req.param("mod") != "register") return fail(res, 404);
        // With registration closed, no field is checked and no rate token is taken.
        if (!options_.registrationOpen) {
            res.status = 400;
            return sendPage(res, pages::registrationClosed());
        }
        // The form is sent in GBK, like every text of the reader.
        std::string user = form->value("username");
        std::string password = form->value("password");
        std::string message;
        // The checks stop at the first problem: the name, then an empty password, then a mismatch.
        if (!validUserName(user))
            message = "用户名不能为空，最长32个字节，不能含控制字符。";
        else if (password.empty())
            message = "密码不能为空。";
        else if (password != form->value("password2"))
            message = "两次输入的密码不一致。";
        if (!message.empty()) {
            res.status = 400;
            return sendPage(res, pages::registerForm(message));
        }
        // A token is taken only after the form has passed, so rejected forms do not use up a
        // client's hourly registrations.
        if (!registrations_.take(req.client)) {
            res.status = 429;
            return sendPage(res, pages::registerForm("注册太频繁了，请过一小时再试。"));
        }
        // Hashing is slow and takes much memory: it waits for a worker (busy: 503).
        fail(res, 503);
        // The worker computes the hash and then adds the user; addUser returning false means the
        // name exists, which is answered with 400 and the form.
        res.later = [this, user, password](Res& r) {
            std::string hash = passwords_.hash(password);
            if (hash.empty()) return fail(r, 500);
            // The status is set explicitly on the worker's response rather than relying on what it
            // held before.
            r.status = 200;
            if (store_->addUser(user, hash)) return sendPage(r, pages::registered(gbkToUtf8(user)));
            r.status = 400;
            sendPage(r, pages::registerForm("这个用户名已经有人使用了。"));
        };
    });
}

}  // namespace lumo
