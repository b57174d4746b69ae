#pragma once
// The approver's preparation of a request. Whether one of its fields shows is the shared rule of
// every form the workspace describes field by field; it lives with the business rules, so that a
// form outside the approvals module uses it without linking this module.

#include "core/business_common/approval_field_visibility.h"
