#include "core/richtext/html_to_delta_later.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace html_delta {
namespace {

QCoro::Task<Json> finished(QFuture<Json> work) { co_return co_await work; }

} // namespace

QCoro::Task<Json> toDeltaLater(QString html, Options options) {
    // Not a coroutine itself: the worker's lambda takes the arguments over before the task starts.
    return finished(QtConcurrent::run([html = std::move(html), options = std::move(options)] { return toDelta(html, options); }));
}

} // namespace html_delta
