#pragma once
// The rule that shows or hides a field of a form the workspace describes field by field (the
// approver's preparation, the self-service request forms): a field with "conditional_logic" shows
// only while the answers meet its conditions. A pure function, called on every change of an
// answer; no input makes it fail, and a condition it cannot evaluate is false.
//
//     {"conditional_logic": {"match": "any", "conditions": [
//         {"field_key": "kind", "operator": "equals", "value": ["laptop", "phone"]},
//         {"field_key": "amount", "operator": "greater_than", "value": 500}]}}

#include "core/base/json.h"

#include <QString>

namespace approval_preparation {

// Whether the field shows, given the answers so far (field key -> text, number, boolean, list of
// them, or null; a missing key is null).
bool approvalFieldVisible(const Json &field, const Json &answers);

// A value's comparison text: true "1", false and null "", a text as it is, a whole number its
// digits, a real number its shortest form with a digit after the point ("5.0").
QString scalar(const Json &value);
// Whether some element of the actual value and some of the expected one (a value that is not a
// list stands for a list of itself) have the same comparison text.
bool matches(const Json &actual, const Json &expected);

} // namespace approval_preparation
