#pragma once
// HTML to a delta on a worker thread, for the UI thread: a large message takes a good part of a
// second to parse (html_delta::toDelta).

#include "core/richtext/html_to_delta.h"

#include <qcoro/qcorotask.h>

namespace html_delta {

QCoro::Task<Json> toDeltaLater(QString html, Options options = {});

} // namespace html_delta
