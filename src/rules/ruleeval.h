#pragma once
// Rule strings (programs of text steps) and templates ("[webpath]", "$1".."$n") that cut a
// chapter list or a chapter text out of a fetched page. All texts are GBK.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Bounds of one rule evaluation (a guizstr call, or stoimg), so that a hostile rule or page
// can neither exhaust memory nor run for long: a step may not make a text larger than
// kMaxRuleText, and the evaluation may not copy, search and match more than its work budget,
// which grows with the text it was given (kRuleWorkPerInputByte units a byte, at least
// kRuleWorkFloor, at most kRuleWorkBudget). A page fetched on the way (a kind "4" step, a
// picture) adds to it. A step that would pass a bound fails as a pattern that does not
// compile: the text stays as it was.
constexpr size_t kMaxRuleText = size_t{32} << 20;
constexpr size_t kRuleWorkFloor = size_t{16} << 20;
constexpr size_t kRuleWorkPerInputByte = 128;
constexpr size_t kRuleWorkBudget = size_t{1} << 30;

// The work budget of an evaluation of a text of this size.
size_t ruleWorkBudget(size_t inputBytes);

// Thrown by the bounded operations below when a bound would be passed.
class RuleLimitError : public std::runtime_error {
  public:
    RuleLimitError() : std::runtime_error("rule step passes its bounds") {}
};

// Opens the work budget of one evaluation of a text of `inputBytes` on this thread; a scope
// opened inside another shares the outer one's budget.
class RuleBudgetScope {
  public:
    explicit RuleBudgetScope(size_t inputBytes);
    ~RuleBudgetScope();
    RuleBudgetScope(const RuleBudgetScope&) = delete;
    RuleBudgetScope& operator=(const RuleBudgetScope&) = delete;
};

// More input came in during the open evaluation (a fetched page): its budget grows by
// kRuleWorkPerInputByte units a byte, never past kRuleWorkBudget in all.
void growRuleBudget(size_t inputBytes);

// What the last evaluation on this thread was given and spent, and whether its budget ran
// out (tests and benchmarks).
struct RuleWork {
    size_t budget = 0;
    size_t spent = 0;
    bool exhausted = false;
};
RuleWork lastRuleWork();

// replaceAllGbk within the bounds: the bytes searched and written are charged to the open
// budget (an unbounded one when none is open). Throws RuleLimitError.
std::string replaceAllBounded(std::string_view text, std::string_view from, std::string_view to);

// One step line split into its kind and two arguments (line break codes not yet applied).
struct RuleStep {
    std::string kind;
    std::string a;
    std::string b;
};

// The step held by a line: kind between the first "{{" and the next "}}", A up to the first
// "{{t}}" after it, B the rest. nullopt when the line holds no such arrangement.
std::optional<RuleStep> parseRuleStep(std::string_view line);

// Applies every step of a multi-line rule string to the text.
std::string guizstr(std::string_view text, std::string_view rule);

// Applies one step; "[webpath]" in A and B becomes this thread's page base first.
std::string getps(std::string_view text, std::string_view kind, std::string_view a,
                  std::string_view b);

// Regular-expression replace with a template; an uncompilable pattern changes nothing.
std::string pregplace(std::string_view text, std::string_view pattern, std::string_view tmpl);

// The page the first match's filled URL template points to; "" when there is none.
std::string openhx(std::string_view text, std::string_view pattern, std::string_view tmpl);

// Fills a template from the groups of one match: "[webpath]", then "$n" down to "$1".
std::string regsp(std::string_view tmpl, const std::vector<std::string>& groups);

// regsp without the "[webpath]" step, for a template whose page base is already in place.
std::string fillGroups(std::string_view tmpl, const std::vector<std::string>& groups);

// "#10" becomes LF, then "#13" becomes CR.
std::string hcs(std::string_view text);

// UTF-8 to GBK for rule step kind "0": "" unless the text is well-formed UTF-8 of
// one- to three-byte sequences; characters GBK lacks become "?".
std::string utf8ToGbkStrict(std::string_view utf8);

// Leading and trailing bytes 0..32 removed.
std::string trimBlanks(std::string_view text);

}  // namespace lumo
