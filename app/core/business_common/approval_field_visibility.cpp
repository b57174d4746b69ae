/*
 * Decides whether a form field shows by testing its conditions against the answers given so far.
 * approvalFieldVisible walks the condition list and asks holds about each one; holds looks up the
 * answer and compares it either by text through matches or by size through number. A lookup that
 * misses gives a null or empty value instead of failing, so incomplete input still reaches a yes
 * or no.
 */
#include "core/business_common/approval_field_visibility.h"

#include "core/base/decimal_text.h"

#include <optional>

namespace {

// Null, "" and [] count as unanswered. A text of spaces or an empty map counts as filled.
bool filled(const Json &value) {
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string &>().empty();
    if (value.is_array()) return !value.empty();
    // false and 0 are answers too.
    return true;
}

// The value as a number, when its text form is a plain decimal: numbers and texts of digits;
// booleans, null, lists and maps never. "nan", "inf" and exponents are not numbers here.
std::optional<double> number(const Json &value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::optional<decimal_text::Decimal> decimal =
        decimal_text::parse(QString::fromStdString(value.get<std::string>()));
    if (!decimal) return std::nullopt;
    bool ok = false;
    const double parsed = decimal->text().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

// The result refers into answers, so answers must outlive it. The shared null is static because a
// reference to a local would dangle.
const Json &answerOf(const Json &answers, const std::string &key) {
    static const Json none;
    if (!answers.is_object()) return none;
    const auto found = answers.find(key);
    return found == answers.end() ? none : *found;
}

std::string textOf(const Json &map, const char *key) {
    if (!map.is_object()) return {};
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool holds(const Json &condition, const Json &answers) {
    const Json &actual = answerOf(answers, textOf(condition, "field_key"));
    static const Json none;
    // A condition without "value" is compared as if it expected null.
    const Json *expected = &none;
    if (condition.is_object()) {
        const auto found = condition.find("value");
        if (found != condition.end()) expected = &*found;
    }
    const std::string op = textOf(condition, "operator");
    if (op == "is_filled") return filled(actual);
    if (op == "is_empty") return !filled(actual);
    // Null and false both have the text "", so without the filled check a missing answer would
    // equal an expected false.
    if (op == "equals") return filled(actual) && approval_preparation::matches(actual, *expected);
    // An unanswered field passes here: a missing answer gives "", which differs from "laptop".
    if (op == "not_equals") return !approval_preparation::matches(actual, *expected);
    if (op == "greater_than" || op == "less_than") {
        const std::optional<double> left = number(actual);
        const std::optional<double> right = number(*expected);
        if (!left || !right) return false;
        return op == "greater_than" ? *left > *right : *left < *right;
    }
    // An unknown operator leaves the condition unmet, which hides the field when all conditions
    // are required.
    return false;
}

} // namespace

namespace approval_preparation {

QString scalar(const Json &value) {
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("1") : QString();
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // JSON's own text: whole numbers as digits, real numbers shortest with ".0" kept, lists and maps
    // bracketed.
    return QString::fromStdString(value.dump());
}

bool matches(const Json &actual, const Json &expected) {
    const auto elements = [](const Json &value) {
        QStringList texts;
        if (value.is_array()) {
            // An empty list adds no text and so matches nothing, while null adds "" and matches an
            // expected "".
            for (const Json &element : value) texts.append(scalar(element));
        } else {
            texts.append(scalar(value));
        }
        return texts;
    };
    const QStringList left = elements(actual);
    const QStringList right = elements(expected);
    for (const QString &text : left) {
        if (right.contains(text)) return true;
    }
    return false;
}

bool approvalFieldVisible(const Json &field, const Json &answers) {
    static const Json empty = Json::object();
    const Json *logic = &empty;
    if (field.is_object()) {
        const auto found = field.find("conditional_logic");
        if (found != field.end() && found->is_object()) logic = &*found;
    }
    const auto conditions = logic->find("conditions");
    if (conditions == logic->end() || !conditions->is_array() || conditions->empty()) return true;
    // Any other value, or none, requires all conditions.
    const bool any = textOf(*logic, "match") == "any";
    for (const Json &condition : *conditions) {
        const bool holdsNow = holds(condition, answers);
        if (any && holdsNow) return true;
        if (!any && !holdsNow) return false;
    }
    // The loop ended undecided: under "any" no condition held, otherwise none failed.
    return !any;
}

} // namespace approval_preparation
