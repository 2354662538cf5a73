#include "service/searchset.h"

namespace lumo::service {

ReplyKind searchsetsave(const ServiceFrame& frame, const Account& account,
                        const std::string& searchset) {
    std::vector<std::string> form = account.form(true);
    form.push_back("searchset=" + searchset);
    return classify(serviceText(frame.url(address::searchsetsave), form));
}

SearchSetReply getsearchset(const ServiceFrame& frame, const Account& account) {
    SearchSetReply reply;
    // The reply is read as it came: the list text keeps its line breaks.
    std::string body;
    if (!serviceRequest(frame.url(address::getsearchset),
                        account.form(address::getsearchset.sendPassword), body))
        return reply;
    reply.kind = classify(body);
    if (reply.kind != ReplyKind::Ok) return reply;
    reply.text = singleValue(body, "<searchset>", "</searchset>");
    if (reply.text.size() > kMaxSearchSetBytes) {
        reply.kind = ReplyKind::Failure;
        reply.text.clear();
    }
    return reply;
}

}  // namespace lumo::service
