/*
 * Builds and sends the bookshelf forms, parses the service's list, and copies records between the
 * service and the local Library. Uploads and saves share postRows and differ only in the address
 * they post to. getstack parses rows only from an Ok reply. localShelf and novelRecord walk the
 * categories and then each category's novels. addToLibrary runs addRecords inside library.batch
 * and repeats it outside the batch when the batch fails; downstack chains getstack and
 * addToLibrary.
 */
#include "service/webstack.h"

#include <unordered_map>

#include "library/library.h"

namespace lumo::service {
namespace {

ReplyKind postRows(const ServiceFrame& frame, const ServiceAddress& where, const Account& account,
                   const std::vector<BookRecord>& rows) {
    // The reply text is classified into Ok, LoginFail or Failure; the body itself is not kept.
    return classify(serviceText(frame.url(where), stackForm(account, rows)));
}

// ASCII letters folded, as the library compares names.
std::string folded(const std::string& text) {
    // Only A–Z are folded; other bytes, including GBK multibyte names, must match exactly.
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One pass of newbook_do over the records; the categories are read once and kept up to date.
AddResult addRecords(Library& library, const std::vector<BookRecord>& records) {
    AddResult result;
    // An exact name match wins over a folded one; when two categories fold to the same name,
    // emplace keeps the first one listed.
    std::unordered_map<std::string, int> exact, caseless;
    // If the categories cannot be read, both maps start empty, so the first record of each
    // category name goes to appendType.
    if (auto types = library.typesForShelf()) {
        for (const auto& t : *types) {
            exact.emplace(t.typename_, t.typeid_);
            caseless.emplace(folded(t.typename_), t.typeid_);
        }
    }
    for (const auto& r : records) {
        // A failing check counts as "not there".
        auto exists = library.novelExists(r.bookname, r.authorname, r.downurl);
        if (exists && *exists) {
            ++result.skipped;
            continue;
        }
        int typeId = 0;
        // Example: the library has "Wuxia" as id 3. The record "wuxia" misses here and hits the
        // folded map, giving 3. "Xianxia" is unknown, so it is appended and entered in both maps,
        // and a later "xianxia" reuses it.
        if (auto it = exact.find(r.booktype); it != exact.end()) {
            typeId = it->second;
        } else if (auto ci = caseless.find(folded(r.booktype)); ci != caseless.end()) {
            // The library holds this name in another letter case, which counts as taken.
            typeId = ci->second;
        } else {
            auto made = library.appendType(r.booktype);
            // The failed name is not put in the maps, so the next record of that category tries to
            // make it again.
            if (!made) {
                ++result.failed;
                continue;
            }
            typeId = *made;
            exact.emplace(r.booktype, typeId);
            caseless.emplace(folded(r.booktype), typeId);
            result.typesMade.push_back(typeId);
        }
        // If this append fails after a category was made, that category stays in typesMade.
        auto id = library.appendNovel(typeId, r.bookname, r.authorname, r.downurl);
        if (!id) {
            ++result.failed;
            continue;
        }
        result.added.push_back({*id, typeId, r});
    }
    return result;
}

}  // namespace

std::vector<std::string> stackForm(const Account& account, const std::vector<BookRecord>& rows) {
    std::vector<std::string> form = account.form(true);
    // Reserves four fields per row plus upcount.
    form.reserve(form.size() + rows.size() * 4 + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Example with two rows: bookname0, authorname0, booktype0, downurl0, then the same fields
        // with suffix 1, then "upcount=2".
        const std::string n = std::to_string(i);
        form.push_back("bookname" + n + "=" + rows[i].bookname);
        form.push_back("authorname" + n + "=" + rows[i].authorname);
        form.push_back("booktype" + n + "=" + rows[i].booktype);
        form.push_back("downurl" + n + "=" + rows[i].downurl);
    }
    form.push_back("upcount=" + std::to_string(rows.size()));
    return form;
}

std::vector<BookRecord> parseStack(std::string_view body) {
    std::vector<BookRecord> rows;
    // Each record is the text between these five markers; record count and field length are
    // capped.
    auto records =
        recordList(body, {"<book><bn>", "</bn><an>", "</an><bt>", "</bt><du>", "</du></book>"},
                   kMaxStackRecords, kMaxStackField);
    rows.reserve(records.size());
    for (auto& f : records)
        rows.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])});
    return rows;
}

std::optional<std::vector<BookRecord>> localShelf(Library& library) {
    auto types = library.typesForShelf();
    // One failed statement anywhere discards the whole shelf instead of returning part of it.
    if (!types) return std::nullopt;
    std::vector<BookRecord> rows;
    for (const auto& t : *types) {
        auto novels = library.novelsOfType(t.typeid_);
        if (!novels) return std::nullopt;
        for (const auto& n : *novels)
            rows.push_back({n.bookname, n.authorname, t.typename_, n.muluurl});
    }
    return rows;
}

std::optional<BookRecord> novelRecord(Library& library, int bookid) {
    auto types = library.typesForShelf();
    // A non-positive id gives nullopt before any novels are read.
    if (!types || bookid <= 0) return std::nullopt;
    for (const auto& t : *types) {
        auto novels = library.novelsOfType(t.typeid_);
        if (!novels) return std::nullopt;
        for (const auto& n : *novels)
            if (n.bookid == bookid)
                return BookRecord{n.bookname, n.authorname, t.typename_, n.muluurl};
    }
    // An id found in no category gives nullopt, the same as a failure.
    return std::nullopt;
}

ReplyKind uploadBooks(const ServiceFrame& frame, const Account& account,
                      const std::vector<BookRecord>& rows) {
    return postRows(frame, address::bookstackadd, account, rows);
}

ReplyKind upbookall(const ServiceFrame& frame, const Account& account, Library& library) {
    auto rows = localShelf(library);
    // An unreadable shelf gives Failure without any request being made.
    if (!rows) return ReplyKind::Failure;
    return uploadBooks(frame, account, *rows);
}

ReplyKind savestack(const ServiceFrame& frame, const Account& account,
                    const std::vector<BookRecord>& rows) {
    return postRows(frame, address::bookstacksave, account, rows);
}

ReplyKind clearstack(const ServiceFrame& frame, const Account& account) {
    // Sends only the account form, with the password and no rows.
    return classify(serviceText(frame.url(address::clearstack), account.form(true)));
}

StackReply getstack(const ServiceFrame& frame, const Account& account) {
    StackReply reply;
    // Whether the password is sent is decided by the address's sendPassword flag.
    std::string body =
        serviceText(frame.url(address::getstack), account.form(address::getstack.sendPassword));
    reply.kind = classify(body);
    // Rows are parsed only on Ok; other kinds keep an empty list.
    if (reply.kind == ReplyKind::Ok) reply.rows = parseStack(body);
    return reply;
}

AddResult addToLibrary(Library& library, const std::vector<BookRecord>& records) {
    AddResult result;
    // When the batch fails, the retry returns a fresh result, and the counts from the rolled-back
    // pass are dropped.
    if (library.batch([&] { result = addRecords(library, records); })) return result;
    // The group was rolled back whole: store the rows again one statement at a time.
    return addRecords(library, records);
}

DownstackResult downstack(const ServiceFrame& frame, const Account& account, Library& library) {
    DownstackResult out;
    StackReply reply = getstack(frame, account);
    out.kind = reply.kind;
    // The library is touched only for an Ok reply; otherwise result stays empty.
    if (reply.kind == ReplyKind::Ok) out.result = addToLibrary(library, reply.rows);
    return out;
}

}  // namespace lumo::service
