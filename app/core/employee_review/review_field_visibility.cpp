/*
 * Decides whether a question shows by testing its conditions against the answers, stopping at the
 * first one that settles the result. Values are looked up through member(), which yields null for
 * anything missing, so an incomplete rule ends as a false condition or as no conditions at all.
 */
#include "core/employee_review/review_field_visibility.h"

#include "core/base/decimal_text.h"

#include <optional>
#include <string>

namespace {

const Json &member(const Json &map, const char *key) {
    // Static because the result is a reference, which must outlive the call.
    static const Json none;
    if (!map.is_object()) return none;
    const auto found = map.find(key);
    return found == map.end() ? none : *found;
}

bool filled(const Json &value) {
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string &>().empty();
    if (value.is_array()) return !value.empty();
    // false and 0 are answers too.
    return true;
}

// Texts and numbers whose text form is a plain decimal; booleans, lists and maps never.
std::optional<decimal_text::Decimal> number(const Json &value) {
    if (!value.is_string() && !value.is_number()) return std::nullopt;
    return decimal_text::parse(json::toQString(json::textForm(value)));
}

bool holds(const Json &condition, const Json &answers) {
    const std::string key = json::textForm(member(condition, "field_key"));
    if (key.empty()) return false;
    const Json &current = member(answers, key.c_str());
    const Json &expected = member(condition, "value");
    const std::string op = json::textForm(member(condition, "operator"));
    if (op == "is_filled") return filled(current);
    if (op == "is_empty") return !filled(current);
    // False and a missing answer both read as the empty text. filled() tells them apart: an answer
    // of false equals an expected false, a missing one does not.
    if (op == "equals") return filled(current) && employee_review::scalarForm(current) == employee_review::scalarForm(expected);
    // Has no filled() test, so a missing answer is unlike an expected 3 and the condition holds.
    if (op == "not_equals") return employee_review::scalarForm(current) != employee_review::scalarForm(expected);
    if (op == "greater_than" || op == "less_than") {
        const std::optional<decimal_text::Decimal> left = number(current);
        const std::optional<decimal_text::Decimal> right = number(expected);
        // A missing answer or a text such as "n/a" is neither greater nor less.
        if (!left || !right) return false;
        const int order = decimal_text::compare(*left, *right);
        return op == "greater_than" ? order > 0 : order < 0;
    }
    return false;
}

} // namespace

namespace employee_review {

QString scalarForm(const Json &value) {
    // A true answer therefore equals an expected 1 or "1" as well.
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("1") : QString();
    if (value.is_null()) return {};
    if (value.is_array()) return QStringLiteral("Array");
    return json::toQString(json::textForm(value));
}

bool reviewFieldVisible(const Json &question, const Json &answers) {
    const Json &rule = member(question, "conditions");
    const Json &conditions = member(rule, "conditions");
    if (!conditions.is_array() || conditions.empty()) return true;
    // Any other "match", or none, asks for all conditions to hold.
    const bool any = json::textForm(member(rule, "match")) == "any";
    for (const Json &condition : conditions) {
        const bool holdsNow = holds(condition, answers);
        if (any && holdsNow) return true;
        if (!any && !holdsNow) return false;
    }
    // Reached under "any" when no condition held, otherwise when all did.
    return !any;
}

} // namespace employee_review
