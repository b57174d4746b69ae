#pragma once
// The record document of one staff-records area and its only writes: acknowledging a warning or an
// appraisal, and claiming an open shift. Loads carry a generation, so that a reply that arrives after
// a later load, an action, dispose() or the session's close is dropped. An action first reads the
// area again and acts only when the fresh copy still offers it; the write itself is a plain request
// without an idempotency key, so a write whose outcome is in doubt empties the records until the
// user reloads and sees what the server holds.
//
//     auto *records = new EmployeeController(session, EmployeeArea::Warnings, screen);
//     connect(records, &EmployeeController::changed, screen, &Screen::redraw);
//     async::spawn(records->reload());
//     co_await records->act(12, notes);      // throws FormatException with the line to show

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/employee/employee_area.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace employee {
// An area the account may not open, or a signed-out session.
inline constexpr auto kUnavailable = "This application is not available for this account.";
// A second action while one runs.
inline constexpr auto kInProgress = "This action is already in progress.";
// The fresh copy no longer offers the action.
inline constexpr auto kNoLongerAvailable = "This action is no longer available. The record has been refreshed.";
// An action in an area without actions.
inline constexpr auto kReadOnly = "This record is read only.";
// Prefixes of the recorded error after a write in doubt, and after a write whose re-read failed.
inline constexpr auto kUnconfirmed = "The result could not be confirmed. Refresh to check the record before trying again. ";
inline constexpr auto kSavedRefresh = "Saved. Refresh to load the updated record. ";
} // namespace employee

class EmployeeController : public QObject {
    Q_OBJECT
public:
    EmployeeController(Session &session, EmployeeArea area, QObject *parent = nullptr);
    ~EmployeeController() override;

    EmployeeArea area() const { return _area; }
    // The last record document: a JSON map, empty at start and after a refused read or a write in
    // doubt.
    const Json &data() const { return _data; }
    // The one-line text of the last failure; empty after a success and at start.
    const QString &error() const { return _error; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool disposed() const { return _disposed; }

    // Throws FormatException(kUnavailable) when the session is closed or lacks the area's gate.
    void checkAccess() const;

    // Reads the area. Never throws; does nothing while an action runs, after dispose() or once the
    // session closed.
    QCoro::Task<> reload();
    // Acknowledges (warnings, appraisals) or claims (shifts) one record. The notes, trimmed, go out
    // for warnings only. Throws FormatException with the line to show: kInProgress while an action
    // runs, kUnavailable without access or once disposed or signed out, kReadOnly elsewhere (these
    // leave the state as it was); any later failure after recording it in error() and data(), the
    // exception's message being error().
    QCoro::Task<> act(int64_t recordId, QString notes);
    // Final: no reply applies and no signal is sent any more.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Not disposed, and the session still open: replies apply and listeners hear of changes.
    bool live() const;
    void notify();

    QPointer<Session> _session;
    EmployeeArea _area;
    Json _data = Json::object();
    QString _error;
    bool _loading = false;
    bool _busy = false;
    bool _disposed = false;
    async::Generation _generation;
};
