// lumopage-service: the web service of LumoPage and its demo novel sites.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/filestatement.h"
#include "base/gbk.h"
#include "server/demo_catalogue.h"
#include "server/demo_sites.h"
#include "server/password_check.h"
#include "server/release_publisher.h"
#include "server/rule_file.h"
#include "server/service_server.h"
#include "server/service_store.h"
#include "server/signer.h"
#include "server/user_name.h"

namespace {

// Printed to standard output with status 0 for help, and to standard error after every usage
// error.
const char* const kUsage =
    "usage:\n"
    "  lumopage-service serve --listen HOST:PORT --data DIR [--demo-listen HOST:PORT]\n"
    "                         [--public-url URL] [--access-log FILE|-] [--db URL]\n"
    "                         [--trusted-proxy ADDR] [--max-per-address N]\n"
    "                         [--max-shelf-rows N] [--max-shelf-bytes N]\n"
    "                         [--max-searchset-lines N] [--max-searchset-bytes N]\n"
    "                         [--registration open|closed] [--registrations-per-hour N]\n"
    "      Serves the web service from DIR (created when missing; made the owner's alone)\n"
    "      and, with --demo-listen, the demo novel sites for trying the program on one\n"
    "      machine (GBK site as http://127.0.0.1:PORT/gbk/, UTF-8 site as\n"
    "      http://localhost:PORT/utf8/). Stops cleanly on SIGINT or SIGTERM.\n"
    "      --access-log logs each request (combined log format) to FILE, or to standard\n"
    "      error with -; SIGHUP opens FILE again (after logrotate moved it).\n"
    "      --trusted-proxy ADDR[,ADDR...]: peers whose X-Forwarded-For names the client.\n"
    "      --max-per-address N: connections one client address may hold (64; 0: any).\n"
    "      --max-shelf-rows N, --max-shelf-bytes N: the most one account's network bookshelf\n"
    "      holds (10000 rows; 8000000 bytes of lp_getstack.php records); --max-searchset-lines\n"
    "      N, --max-searchset-bytes N: the same for its search settings (2000; 262144). Over a\n"
    "      limit a request gets <fail> and nothing stored changes.\n"
    "      --registration closed: accounts come from \"user add\" only (default: open).\n"
    "      --registrations-per-hour N: registrations one client address may send in an hour\n"
    "      (10; 0: any).\n"
    "      --db postgresql://...: accounts, bookshelves and search settings in PostgreSQL,\n"
    "      shared by every service started with it (default: DIR/service.db, SQLite).\n"
    "  lumopage-service user add NAME --data DIR|--db URL   (the password is read from\n"
    "                                                        standard input)\n"
    "  lumopage-service user del NAME --data DIR|--db URL\n"
    "  lumopage-service user list --data DIR|--db URL\n"
    "  lumopage-service demo grow --data DIR       (one more chapter of the growing novel;\n"
    "                                               also POST /admin/grow on the demo sites,\n"
    "                                               from this machine)\n"
    "  lumopage-service keygen --key FILE          (publisher key pair: FILE and FILE.pub)\n"
    "  lumopage-service sign --key FILE [--version V] TARGET\n"
    "      Writes TARGET.sig; with --version also TARGET.statement and its .sig, the signed\n"
    "      statement of the updater program TARGET as version V (dotted numbers), which the\n"
    "      service offers and the reader checks.\n"
    "  lumopage-service release --data DIR --key FILE --version V [--from FOLDER] NAME[:run]...\n"
    "      Publishes a signed release: copies each NAME (a path in the program folder, found\n"
    "      below FOLDER) to DIR/files/release/V/, writes and signs its manifest (version, and\n"
    "      name, size, SHA-256 and run flag of every file) as DIR/files/release/V.manifest,\n"
    "      signs the programs and the files marked :run (the updater runs those), and sets\n"
    "      the release lines of DIR/publish.txt.\n"
    "  lumopage-service rules [--demo-port PORT] [--key FILE [--version V]] SOURCE OUT\n"
    "      Builds a site rule file (db/bookset.dat) from its readable source. With --key also\n"
    "      OUT.statement and its .sig: the signed statement of the rule file as version V\n"
    "      (default: the time, YYYYMMDD.HHMMSS in UTC), which readers built with the\n"
    "      publisher key require.\n"
    "Set LUMOPAGE_SERVICE_CHEAP_HASH=1 for cheap password hashing (tests only).\n";

// Status 2 marks a command line that was wrong; failures while running return 1 instead.
int usageError(const std::string& why) {
    std::cerr << "lumopage-service: " << why << "\n" << kUsage;
    return 2;
}

// Options of the form --name VALUE, and the remaining words in order.
struct Args {
    // Each option name appears at most once; parseArgs rejects a repeat.
    std::map<std::string, std::string> options;
    std::vector<std::string> words;

    // A missing option and one given as "" both give ""; has tells them apart, which is why the
    // checks for --db and the numeric limits use has.
    std::string option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
    bool has(const std::string& name) const { return options.count(name) != 0; }
};

// The options each command takes; any other is an error.
const std::map<std::string, std::set<std::string>> kCommandOptions = {
    {"serve",
     {"listen", "data", "demo-listen", "public-url", "access-log", "trusted-proxy",
      "max-per-address", "db", "max-shelf-rows", "max-shelf-bytes", "max-searchset-lines",
      "max-searchset-bytes", "registration", "registrations-per-hour"}},
    {"user", {"data", "db"}},
    {"demo", {"data"}},
    {"keygen", {"key"}},
    {"sign", {"key", "version"}},
    {"release", {"data", "key", "version", "from"}},
    {"rules", {"demo-port", "key", "version"}},
};

// Starts at argv[from] (2 in main, after the command). An option name outside allowed stops
// parsing with an error naming it.
bool parseArgs(int argc, char** argv, int from, const std::set<std::string>& allowed, Args& args,
               std::string& error) {
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        // A word is an option only when it starts with "--"; a bare "--" becomes the empty name,
        // which is in no set and so is reported as unknown.
        if (a.rfind("--", 0) == 0) {
            std::string name = a.substr(2);
            if (!allowed.count(name)) {
                error = "unknown option " + a;
                return false;
            }
            if (i + 1 >= argc) {
                error = "option " + a + " needs a value";
                return false;
            }
            // The next word is always taken as the value, even if it starts with "--": "--key
            // --version" gives key the value "--version".
            if (!args.options.emplace(name, argv[++i]).second) {
                error = "option " + a + " is given twice";
                return false;
            }
        } else {
            args.words.push_back(a);
        }
    }
    return true;
}

bool splitAddress(const std::string& text, std::string& host, int& port) {
    // The split is at the last colon, so "::1:8080" gives host "::1" and port 8080. Brackets are
    // not removed: "[::1]:80" gives host "[::1]". A leading colon (empty host) is refused.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    std::string p = text.substr(colon + 1);
    // At most five digits keeps stoi in range; the range check then refuses 0 and anything from
    // 65536 up, such as 99999.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(p);
    return port > 0 && port < 65536;
}

// The current time as a version that grows with it: YYYYMMDD.HHMMSS in UTC.
std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's struct instead of shared static storage. The 15 characters of
    // "YYYYMMDD.HHMMSS" fit in text.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d.%H%M%S", &utc);
    return text;
}

// The first line of standard input, without echo when it is a terminal.
std::string readPassword() {
    // Echo is turned off only for a terminal, so a password piped in (as tests do) is read the
    // same way without terminal calls.
    bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << "Password: " << std::flush;
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // getline drops the newline. A carriage return left by CRLF input is stripped after echo is
    // restored.
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        // The saved settings are restored even when no line was read. The printed newline stands
        // in for the Enter that echo swallowed.
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << "\n";
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

// Validates every option before touching anything; then it opens the log, blocks the signals,
// opens and binds the service and the demo sites, runs each on its own thread, and waits for a
// signal. Returns 2 for bad options and 1 when opening or binding fails.
int serve(const Args& args) {
    if (!args.words.empty()) return usageError("serve takes no argument " + args.words[0]);
    std::string listen = args.option("listen");
    std::string data = args.option("data");
    std::string host, demoHost;
    int port = 0, demoPort = 0;
    if (!splitAddress(listen, host, port)) return usageError("--listen HOST:PORT is required");
    if (data.empty()) return usageError("--data DIR is required");
    // The presence of --demo-listen turns on the demo sites; its value must still parse as
    // HOST:PORT.
    bool demo = args.options.count("demo-listen") != 0;
    if (demo && !splitAddress(args.options.at("demo-listen"), demoHost, demoPort))
        return usageError("--demo-listen takes HOST:PORT");

    lumo::ServiceOptions options;
    options.dataDir = data;
    if (args.has("db")) {
        if (!lumo::isPostgresUrl(args.option("db")))
            return usageError("--db takes a postgresql:// address");
        options.database = args.option("db");
    }
    options.publicUrl =
        args.options.count("public-url") ? args.options.at("public-url") : "http://" + listen + "/";
    if (demo) options.demoPort = demoPort;
    options.cheapHashing = lumo::PasswordCheck::cheapFromEnvironment();
    // Splits at commas and skips empty pieces: "a,,b," gives "a" and "b". A leading comma is
    // skipped because comma is then 0.
    for (std::string rest = args.option("trusted-proxy"); !rest.empty();) {
        size_t comma = rest.find(',');
        if (comma) options.trustedProxies.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    // Each of these takes a number; an option that is not given keeps its default.
    struct Limit {
        const char* name;
        size_t* value;
    };
    // These two are unsigned in ServiceOptions but go through the size_t table, and are copied
    // back after the loop.
    size_t perAddress = options.maxPerAddress, perHour = options.registrationsPerHour;
    for (const Limit& limit :
         {Limit{"max-per-address", &perAddress}, Limit{"max-shelf-rows", &options.maxShelfRows},
          Limit{"max-shelf-bytes", &options.maxShelfBytes},
          Limit{"max-searchset-lines", &options.maxSearchSetLines},
          Limit{"max-searchset-bytes", &options.maxSearchSetBytes},
          Limit{"registrations-per-hour", &perHour}}) {
        if (!args.has(limit.name)) continue;
        std::string n = args.option(limit.name);
        // At most nine digits keeps stoul in range and every value below the unsigned limit, so
        // the casts after the loop keep it.
        if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
            return usageError(std::string("--") + limit.name + " takes a number");
        *limit.value = std::stoul(n);
    }
    options.maxPerAddress = static_cast<unsigned>(perAddress);
    options.registrationsPerHour = static_cast<unsigned>(perHour);
    if (args.has("registration")) {
        std::string r = args.option("registration");
        if (r != "open" && r != "closed") return usageError("--registration takes open or closed");
        options.registrationOpen = r == "open";
    }
    if (args.has("access-log")) {
        // The log is opened before the service, so an unusable path ends the program with status 1
        // before any port is bound.
        options.accessLog = std::make_shared<lumo::AccessLog>(args.option("access-log"));
        std::string why;
        if (!options.accessLog->open(why)) {
            std::cerr << "lumopage-service: " << why << "\n";
            return 1;
        }
    }

    // Signals are taken by one thread with sigwait, so stopping never runs in a handler.
    sigset_t signals;
    // SIGHUP is in the set so that, blocked, it reopens the log instead of ending the process as
    // its default action would.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // A shell starts background jobs with SIGINT ignored; an ignored signal never reaches
    // sigwait.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    // Blocking happens before any thread starts, so the threads inherit the mask and these signals
    // reach only the sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a socket the client has closed returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    lumo::ServiceServer service(options);
    std::string error;
    if (!service.open(error)) {
        std::cerr << "lumopage-service: " << error << "\n";
        return 1;
    }
    // The notes from check() are printed but do not stop the start.
    for (const auto& p : service.check()) std::cerr << "lumopage-service: note: " << p << "\n";
    // Binding before the threads start means a port in use ends the program before anything is
    // served.
    if (service.bind(host, port, error) < 0) {
        std::cerr << "lumopage-service: " << error << "\n";
        return 1;
    }
    std::unique_ptr<lumo::DemoSites> sites;
    if (demo) {
        // The demo sites read their books from the same data folder as the service.
        sites = std::make_unique<lumo::DemoSites>(data);
        if (sites->bind(demoHost, demoPort, error) < 0) {
            std::cerr << "lumopage-service: demo sites: " << error << "\n";
            return 1;
        }
    }
    std::thread demoThread;
    // The lambdas capture by reference. That is sound because both threads are joined before serve
    // returns, and no return lies between starting them and joining.
    if (sites) demoThread = std::thread([&] { sites->run(); });
    std::thread serviceThread([&] { service.run(); });
    std::cerr << "lumopage-service: serving http://" << listen << "/ from " << data;
    // The demo rule file names the sites by loopback addresses, for a reader on this machine.
    if (sites)
        std::cerr << "; demo sites listening on " << args.option("demo-listen")
                  << " (from this machine: http://" << lumo::DemoCatalogue::gbkSite(demoPort)
                  << "/gbk/ and http://" << lumo::DemoCatalogue::utf8Site(demoPort) << "/utf8/)";
    std::cerr << std::endl;

    int sig = 0;
    // SIGHUP only reopens the log and waits again; SIGINT, SIGTERM or a failing sigwait ends the
    // loop.
    while (sigwait(&signals, &sig) == 0 && sig == SIGHUP) {
        std::string why;
        if (options.accessLog && !options.accessLog->reopen(why))
            std::cerr << "lumopage-service: " << why << "\n";
    }
    std::cerr << "lumopage-service: stopping (" << strsignal(sig) << ")" << std::endl;
    // Both servers are told to stop before either thread is joined, so neither join waits on a
    // server still running.
    service.stop();
    if (sites) sites->stop();
    serviceThread.join();
    if (demoThread.joinable()) demoThread.join();
    return 0;
}

// Opens the store named by exactly one of --data and --db, then lists, adds or deletes one
// account. Returns 2 for a wrong command line and 1 when the store or the action fails.
int user(const Args& args) {
    if (args.words.empty()) return usageError("user needs add, del or list");
    std::string data = args.option("data");
    std::string db = args.option("db");
    if (data.empty() && db.empty()) return usageError("--data DIR or --db URL is required");
    if (!data.empty() && !db.empty()) return usageError("--data and --db exclude each other");
    if (!db.empty() && !lumo::isPostgresUrl(db))
        return usageError("--db takes a postgresql:// address");
    const std::string& action = args.words[0];
    if (action != "add" && action != "del" && action != "list")
        return usageError("unknown user action " + action);
    if (action == "list" && args.words.size() != 1)
        return usageError("user list takes no argument " + args.words[1]);
    if (action != "list" && args.words.size() != 2)
        return usageError("user " + action + " takes one NAME");
    std::unique_ptr<lumo::ServiceStore> opened;
    std::string error;
    if (!db.empty()) {
        if (!(opened = lumo::openServiceStore(db, error))) {
            std::cerr << "lumopage-service: cannot use the database: " << error << "\n";
            return 1;
        }
    } else {
        // The data folder is created (private to the owner) before the SQLite file inside it is
        // opened.
        if (!lumo::makePrivateDir(data)) {
            std::cerr << "lumopage-service: cannot use data folder " << data << "\n";
            return 1;
        }
        if (!(opened = lumo::openServiceStore(data + "/service.db", error))) {
            std::cerr << "lumopage-service: cannot use data folder " << data << ": " << error
                      << "\n";
            return 1;
        }
    }
    lumo::ServiceStore& store = *opened;
    if (action == "list") {
        // Stored names are GBK; each is converted to UTF-8 and made printable for the terminal.
        for (const auto& name : store.users())
            std::cout << lumo::printableUserName(lumo::gbkToUtf8(name)) << "\n";
        return 0;
    }
    // Names and passwords travel as GBK from the reader; the terminal speaks UTF-8.
    std::string name = lumo::utf8ToGbk(args.words[1]);
    if (action == "add") {
        // The rule of the registration page, so every account could have been registered.
        if (!lumo::validUserName(name)) {
            std::cerr << "lumopage-service: a name is 1 to 32 bytes (in GBK) without control "
                         "characters\n";
            return 1;
        }
        // The password is asked for only after the name passes, so a bad name never prompts.
        std::string password = lumo::utf8ToGbk(readPassword());
        if (password.empty()) {
            std::cerr << "lumopage-service: name and password must not be empty\n";
            return 1;
        }
        // Hashing honours LUMOPAGE_SERVICE_CHEAP_HASH as the service does, so an account added
        // here has a hash of the same kind.
        lumo::PasswordCheck check(lumo::PasswordCheck::cheapFromEnvironment());
        std::string hash = check.hash(password);
        // An empty hash and a refused insert give the same message; the failure is reported with
        // the name as typed, not in GBK.
        if (hash.empty() || !store.addUser(name, hash)) {
            std::cerr << "lumopage-service: cannot add " << args.words[1]
                      << " (the name is taken?)\n";
            return 1;
        }
        std::cout << "added " << args.words[1] << "\n";
        return 0;
    }
    if (action == "del") {
        if (!store.deleteUser(name)) {
            std::cerr << "lumopage-service: no user " << args.words[1] << "\n";
            return 1;
        }
        std::cout << "deleted " << args.words[1] << "\n";
        return 0;
    }
    return 1;
}

}  // namespace

// Dispatches on the first word. Each command's options are checked against kCommandOptions before
// the command runs.
int main(int argc, char** argv) {
    if (argc < 2) return usageError("a command is required");
    std::string command = argv[1];
    // --help or -h anywhere, or help as the command, prints the usage and succeeds before the
    // command is even looked up.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h" || (i == 1 && a == "help")) {
            std::cout << kUsage;
            return 0;
        }
    }
    auto known = kCommandOptions.find(command);
    if (known == kCommandOptions.end()) return usageError("unknown command " + command);
    Args args;
    std::string error;
    if (!parseArgs(argc, argv, 2, known->second, args, error)) return usageError(error);
    if (command == "serve") return serve(args);
    if (command == "user") return user(args);
    if (command == "demo") {
        // Only the exact form "demo grow --data DIR" is accepted; the number of chapters after
        // growing is printed.
        if (args.words.size() != 1 || args.words[0] != "grow" || !args.options.count("data"))
            return usageError("demo grow --data DIR");
        lumo::DemoCatalogue catalogue(args.options.at("data"));
        std::cout << "chapters " << catalogue.grow() << "\n";
        return 0;
    }
    if (command == "keygen") {
        if (!args.has("key") || !args.words.empty()) return usageError("keygen --key FILE");
        std::string pub;
        // On success the public key text is printed, for building it into readers.
        if (!lumo::Signer::keygen(args.options.at("key"), pub, error)) {
            std::cerr << "lumopage-service: " << error << "\n";
            return 1;
        }
        std::cout << pub << "\n";
        return 0;
    }
    if (command == "sign") {
        if (!args.options.count("key") || args.words.size() != 1)
            return usageError("sign --key FILE [--version V] TARGET");
        const std::string& key = args.options.at("key");
        // The file's signature is written first. The updater statement is signed only with
        // --version, and a failure of either gives status 1.
        if (!lumo::Signer::signFile(key, args.words[0], error) ||
            (args.has("version") &&
             !lumo::Signer::signStatement(key, args.words[0], lumo::kUpdaterStatement,
                                          args.option("version"), error))) {
            std::cerr << "lumopage-service: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "release") {
        lumo::ReleaseRequest request;
        // All three options and at least one NAME are required; the check repeats per option but
        // fails the same way.
        for (const char* o : {"data", "key", "version"})
            if (!args.options.count(o) || args.words.empty())
                return usageError("release --data DIR --key FILE --version V NAME[:run]...");
        request.dataDir = args.options.at("data");
        request.keyFile = args.options.at("key");
        request.version = args.options.at("version");
        // Without --from, names are looked up below the working folder.
        request.fromDir = args.options.count("from") ? args.options.at("from") : ".";
        request.names = args.words;
        std::vector<std::string> lines;
        if (!lumo::publishRelease(request, lines, error)) {
            std::cerr << "lumopage-service: " << error << "\n";
            return 1;
        }
        for (const auto& line : lines) std::cout << line << "\n";
        return 0;
    }
    if (command == "rules") {
        if (args.words.size() != 2 || (args.has("version") && !args.has("key")))
            return usageError("rules [--demo-port PORT] [--key FILE [--version V]] SOURCE OUT");
        // Port 8791 is used for the demo site names when --demo-port is not given.
        int port = 8791;
        if (args.has("demo-port")) {
            std::string ignored;
            // Prefixing a dummy host reuses the HOST:PORT check, so the port must be 1 to 65535 in
            // digits.
            if (!splitAddress("x:" + args.option("demo-port"), ignored, port))
                return usageError("--demo-port takes a port number");
        }
        std::string source, out;
        if (!lumo::readFileBytes(args.words[0], source)) {
            std::cerr << "lumopage-service: cannot read " << args.words[0] << "\n";
            return 1;
        }
        if (!lumo::buildRuleFile(source, lumo::DemoCatalogue::gbkSite(port),
                                 lumo::DemoCatalogue::utf8Site(port), out, error)) {
            std::cerr << "lumopage-service: " << args.words[0] << ": " << error << "\n";
            return 1;
        }
        // Keeps OUT up to and including its last '/': "db/bookset.dat" gives "db/", and a bare
        // "bookset.dat" gives "" (npos + 1 is 0), so no folder is made.
        std::string dir = args.words[1].substr(0, args.words[1].find_last_of('/') + 1);
        if ((!dir.empty() && !lumo::makeDirs(dir)) || !lumo::writeFileAtomic(args.words[1], out)) {
            std::cerr << "lumopage-service: cannot write " << args.words[1] << "\n";
            return 1;
        }
        if (args.has("key") &&
            !lumo::Signer::signStatement(args.option("key"), args.words[1], lumo::kRulesStatement,
                                         args.has("version") ? args.option("version") : utcStamp(),
                                         error)) {
            std::cerr << "lumopage-service: " << error << "\n";
            return 1;
        }
        return 0;
    }
    return usageError("unknown command " + command);
}
