#pragma once
// The people a request may name (its subject, a bonus recipient, the employee being replaced),
// searched on the area's options endpoint.

#include "core/base/json.h"
#include "core/requester/requester_area.h"

#include <QString>
#include <qcoro/qcorotask.h>

class Session;

namespace requester {

// GET <area path>/options?search=<trimmed text as one URL component>; the reply's "people" list
// (no rows for a non-list; a non-map element an empty map). Fails as the request does.
QCoro::Task<Json> searchPeople(Session &session, RequesterArea area, QString text);

} // namespace requester
