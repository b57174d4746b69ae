/*
 * Runs one fetch between two notifications and uses a counter to decide whether its reply still
 * counts. Both load and dispose raise the counter, so an older load finds its number outdated and
 * leaves the state alone.
 */
#include "core/projects/projects_controller.h"

#include "core/base/api.h"

#include <QPointer>

QCoro::Task<> ProjectsController::load(Fetch fetch, ProjectsLoadOptions options) {
    if (_disposed) co_return;
    QPointer self(this);
    const uint64_t generation = ++_generation;
    _loading = true;
    _error = nullptr;
    notifyChanged();
    // A listener may delete this object during the notification.
    if (!self) co_return;

    std::optional<Json> reply;
    std::exception_ptr failure;
    try {
        reply = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed || generation != _generation) co_return;
    if (failure) {
        _error = failure;
    } else if (!options.append) {
        _data = std::move(*reply);
    } else {
        const std::string key = options.key.toStdString();
        Json joined = JsonValues(_data).list(key);
        for (Json &row : JsonValues(*reply).list(key)) joined.push_back(std::move(row));
        // Keys other than the list come from the newer reply.
        Json next = api::object(*reply);
        next[key] = std::move(joined);
        _data = std::move(next);
    }
    _loading = false;
    notifyChanged();
}

void ProjectsController::dispose() {
    _disposed = true;
    ++_generation;
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
