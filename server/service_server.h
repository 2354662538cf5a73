#pragma once
// The web service: account, network bookshelf and search settings, the published files
// and version replies, the portal, skin, forum and account pages. Replies are GBK.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/signature.h"
#include "server/book_row.h"
#include "server/http_server.h"
#include "server/login_guard.h"
#include "server/password_check.h"
#include "server/publications.h"
#include "server/service_options.h"
#include "server/service_store.h"

namespace lumo {

class FormData;

// Creates the data folder (and its parents) and makes it the owner's alone (0700), also when
// it exists: it holds the account database. False when that fails.
bool makePrivateDir(const std::string& dir);

class ServiceServer {
  public:
    explicit ServiceServer(ServiceOptions options);

    // Prepares the data folder (database, folders, default lists, the demo rule file).
    bool open(std::string& error);
    // Binds the address; port 0 takes a free port. The bound port, or -1 with a reason.
    int bind(const std::string& host, int port, std::string& error);
    // Serves until stop(); call after bind.
    void run();
    void stop();

    // Problems an operator should know of (unsigned programs, missing release files).
    std::vector<std::string> check() const;

    // The store; valid after open succeeded.
    ServiceStore& store() { return *store_; }
    PasswordCheck& passwords() { return passwords_; }

  private:
    void routes();
    // The form of a POST body, or nothing after replying to a body that is too large or
    // not form encoded.
    std::optional<FormData> readForm(HttpRequest& req, HttpResponse& res);
    using AccountHandler =
        std::function<void(const FormData& form, const std::string& user, HttpResponse& res)>;
    // Runs `then` when the form's name and password match an account, on this thread when
    // the pair verified before, otherwise after hashing on a worker; replies "<loginfail>"
    // otherwise, also while the client or the account backs off or the workers are full.
    void login(const std::string& client, FormData form, HttpResponse& res, AccountHandler then);
    // Rows 0 .. upcount-1 of a bookshelf form, or nothing after replying "<fail>" to a form
    // with upcount or a row missing, more rows than a shelf may hold, or a record tag in a row.
    std::optional<std::vector<BookRow>> rowsOf(const FormData& form, HttpResponse& res) const;
    ShelfLimit shelfLimit() const { return {options_.maxShelfRows, options_.maxShelfBytes}; }
    std::string fileUrl(const std::string& relative) const;
    // True when a release file or the updater is signed where it must be: a program, or a
    // file the updater runs (run), needs its ".sig" beside it.
    bool signedIfProgram(const std::string& relative, bool run = false) const;
    // The list of the release newer than lpv, leading to its manifest ("<mf>"); empty when
    // there is none or it cannot be offered.
    std::string releaseReply(const std::string& lpv) const;
    bool manifestPublished(const std::string& release) const;
    // The statement of that kind published beside a file (FILE.statement and its .sig), when
    // it describes the file's bytes and names a version. Its signature is the reader's to check.
    std::optional<Statement> publishedStatement(const std::string& relative,
                                                std::string_view kind) const;

    ServiceOptions options_;
    std::unique_ptr<ServiceStore> store_;
    PasswordCheck passwords_;
    LoginGuard guard_;
    RegistrationGuard registrations_;
    Publications publications_;
    HttpServer server_;
};

}  // namespace lumo
