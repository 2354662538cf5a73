#pragma once
// The user's search site settings kept on the service (lp_searchsetsave.php and
// lp_getsearchset.php), for the search configuration. Both block for one request.
#include <string>

#include "service/account.h"
#include "service/replies.h"
#include "service/serviceframe.h"

namespace lumo::service {

inline constexpr size_t kMaxSearchSetBytes = 1u << 20;

// Saves the search site list text (GBK). Ok, LoginFail (rejected-account reaction) or Failure.
ReplyKind searchsetsave(const ServiceFrame& frame, const Account& account,
                        const std::string& searchset);

// The saved text, between "<searchset>" and "</searchset>" of a reply with "<ok>" (sent with
// the password). text is "" unless kind is Ok; a reply without both tags in order, or a text
// over the cap, counts as Failure.
struct SearchSetReply {
    ReplyKind kind = ReplyKind::Failure;
    std::string text;
};
SearchSetReply getsearchset(const ServiceFrame& frame, const Account& account);

}  // namespace lumo::service
