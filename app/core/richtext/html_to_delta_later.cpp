#include "core/richtext/html_to_delta_later.h"

#include "core/base/worker_task.h"

namespace html_delta {
QCoro::Task<Json> toDeltaLater(QString html, Options options) {
    // The worker's lambda takes the arguments over before the task starts.
    return worker::run([html = std::move(html), options = std::move(options)] { return toDelta(html, options); });
}

} // namespace html_delta
