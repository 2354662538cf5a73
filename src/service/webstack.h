#pragma once
// The network bookshelf: uploading one novel or the whole local bookshelf, reading, saving and
// clearing the service's list, and adding its novels to the local library (downstack).
//
// Calls that take a ServiceFrame block their caller for one request (30 s read time-out).
// Calls that take a Library run its statements on the calling thread (the library serialises
// them with the update worker). Texts are GBK.
#include <optional>
#include <string>
#include <vector>

#include "service/account.h"
#include "service/replies.h"
#include "service/serviceframe.h"

namespace lumo {
class Library;
}

namespace lumo::service {

// One novel of the network bookshelf (the tags <bn>, <an>, <bt>, <du>).
struct BookRecord {
    std::string bookname;
    std::string authorname;
    std::string booktype;  // the category name
    std::string downurl;   // the chapter list address (muluurl)
    bool operator==(const BookRecord&) const = default;
};

// Caps on what the service's list may hold.
inline constexpr size_t kMaxStackRecords = 50000;
inline constexpr size_t kMaxStackField = 4096;

// The form of an upload or a save: username, password, then per row i the fields bookname<i>,
// authorname<i>, booktype<i>, downurl<i>, then upcount.
std::vector<std::string> stackForm(const Account& account, const std::vector<BookRecord>& rows);

// The book records of a getstack reply, in reply order (capped as above).
std::vector<BookRecord> parseStack(std::string_view body);

// The local bookshelf in tree order: categories by position, their novels by position.
// nullopt when a statement fails.
std::optional<std::vector<BookRecord>> localShelf(Library& library);

// One novel of the local bookshelf as upbook_do sends it (its category's name as the category).
// nullopt when there is no such novel or a statement fails.
std::optional<BookRecord> novelRecord(Library& library, int bookid);

// upbook_do / upbookall: POST the rows to lp_bookstackadd.php. Ok: the window asks
// "上传成功！是否访问网络书架？"; LoginFail: the rejected-account reaction; Failure: "上传失败!".
ReplyKind uploadBooks(const ServiceFrame& frame, const Account& account,
                      const std::vector<BookRecord>& rows);

// upbookall as one call: the local shelf read and uploaded (Failure when it cannot be read).
ReplyKind upbookall(const ServiceFrame& frame, const Account& account, Library& library);

// RzBitBtn5Click: POST the window's rows in their order to lp_bookstacksave.php.
// Ok: "保存成功!"; LoginFail: rejected-account reaction; Failure: "保存失败!".
ReplyKind savestack(const ServiceFrame& frame, const Account& account,
                    const std::vector<BookRecord>& rows);

// clearstack's request (after the window's "确实要清空？"): POST to lp_clearstack.php.
// Ok: "操作成功！是否访问网络书架？"; LoginFail: rejected-account reaction; Failure: "操作失败!".
ReplyKind clearstack(const ServiceFrame& frame, const Account& account);

// The service's list (lp_getstack.php, with the password). kind Ok with the records (possibly
// none); LoginFail or Failure without records: the window says "操作失败!" for both, and may
// offer the login dialog on LoginFail.
struct StackReply {
    ReplyKind kind = ReplyKind::Failure;
    std::vector<BookRecord> rows;
};
StackReply getstack(const ServiceFrame& frame, const Account& account);

// What adding records to the local library did.
struct AddedNovel {
    int bookid = 0;
    int typeid_ = 0;
    BookRecord record;
};
struct AddResult {
    std::vector<AddedNovel> added;  // in record order
    std::vector<int> typesMade;     // typeids of the categories made, in order
    int skipped = 0;                // already in the library (same name, author and address)
    int failed = 0;                 // a statement failed for them
};

// newbook_do with the duplicate check, for each record in order, in one transaction: a novel
// whose name, author and address are in the library already is skipped; it is filed under the
// category of its name (the one of that name in any letter case), made at the end of the
// categories when missing; it is appended at the next novel position. The window then adds
// the nodes (or redraws the shelf) and starts fetching the first added novel's chapters when
// no update runs, as newbook_do does.
AddResult addToLibrary(Library& library, const std::vector<BookRecord>& records);

// downstack: getstack, then addToLibrary of its records when the reply holds "<ok>".
struct DownstackResult {
    ReplyKind kind = ReplyKind::Failure;  // not Ok: "操作失败!", nothing added
    AddResult result;
};
DownstackResult downstack(const ServiceFrame& frame, const Account& account, Library& library);

}  // namespace lumo::service
