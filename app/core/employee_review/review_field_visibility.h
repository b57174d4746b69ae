#pragma once
// The rule that shows or hides a question of the appraisal self-review form for the answers given
// so far. A pure function, called on every change of an answer; no input makes it fail, and a
// condition it cannot evaluate is false.
//
//     {"key": "why", "conditions": {"match": "any", "conditions": [
//         {"field_key": "rating", "operator": "less_than", "value": 3},
//         {"field_key": "escalate", "operator": "equals", "value": true}]}}
//
// It reads like the approval forms' rule (core/business_common/approval_field_visibility.h) with
// three differences the review forms' data rely on: the rule sits under "conditions" instead of
// "conditional_logic"; a condition without a field key is false; and "equals" and "not_equals"
// compare one scalar form per side, a list answer reading as "Array", instead of matching any
// element of a list against any element of the other. Numbers compare exactly, as decimal texts.
// Visibility only filters what is shown: the answers of hidden questions are kept and sent.

#include "core/base/json.h"

#include <QString>

namespace employee_review {

// Whether the question shows, given the answers so far (field key -> any JSON value; a missing
// key is null).
bool reviewFieldVisible(const Json &question, const Json &answers);

// The comparison text of one value: true "1", false and null "", a list "Array", otherwise its
// text form (a text itself, a whole number its digits, a real number its shortest form with a
// fraction).
QString scalarForm(const Json &value);

} // namespace employee_review
