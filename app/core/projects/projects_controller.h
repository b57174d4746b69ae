#pragma once
// The loader every project screen keeps what it shows in: it runs a fetch and keeps the newest
// load's reply, or appends the next page of a list under a key. Only the newest load is applied: a
// load that a later one superseded ends silently, so overlapping reloads never show an older
// reply over a newer one, and loading stays on until the newest load ends. A failure keeps the
// data shown and sets the error.
//
//     ProjectsController state;
//     connect(&state, &Notifier::changed, this, &Screen::redraw);
//     async::spawn(state.load([api] { return api.directory(1); }));
//     async::spawn(state.load([api] { return api.directory(2); }, {.append = true}));
//
// It notifies at the start of each load and at the end of the newest one.

#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

struct ProjectsLoadOptions {
    // The reply's list under the key follows the rows already loaded instead of replacing them.
    bool append = false;
    QString key = QStringLiteral("projects");
};

class ProjectsController : public Notifier {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<Json>()>;

    using Notifier::Notifier;

    const Json &data() const { return _data; }
    // The newest load's failure, or null.
    std::exception_ptr error() const { return _error; }
    bool loading() const { return _loading; }
    bool disposed() const { return _disposed; }
    uint64_t generation() const { return _generation; }

    // Completes when the load has ended, failed or superseded; it never fails itself. Does nothing
    // once disposed.
    QCoro::Task<> load(Fetch fetch, ProjectsLoadOptions options = {});
    // Ends the loader for good: a running load can no longer finish, and nobody hears of it again.
    void dispose();

private:
    Json _data = Json::object();
    std::exception_ptr _error;
    bool _loading = false;
    bool _disposed = false;
    uint64_t _generation = 0;
};
