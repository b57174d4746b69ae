#pragma once
// The signed-in employee's requests of one area, page by page: the first page, then older pages
// by "before" (the last reply's "next"), appended. The newest load wins: a reply that arrives after
// a later load started, after dispose() or after the session closed is dropped. A failed read keeps
// the rows shown, except when the server says the account may not read them (401, 403, 404), which
// empties the list and the reply.
//
//     auto *list = new RequesterList(session, RequesterArea::Bonuses, screen);
//     connect(list, &RequesterList::changed, screen, &Screen::redraw);
//     async::spawn(list->load());          // first page
//     async::spawn(list->load(true));      // the next, older page

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/requester/requester_area.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class RequesterRowsModel;
class Session;

namespace requester {
// The notice of an area the account may not open, or of a signed-out session.
inline constexpr auto kUnavailable = "This application is unavailable for this account.";
} // namespace requester

class RequesterList : public QObject {
    Q_OBJECT
public:
    RequesterList(Session &session, RequesterArea area, QObject *parent = nullptr);
    ~RequesterList() override;

    RequesterArea area() const { return _area; }
    // The loaded requests, in server order.
    RequesterRowsModel *rows() const { return _rows; }
    // The last page reply (empty before the first and after a refused read).
    const Json &reply() const { return _reply; }
    const QString &error() const { return _error; }
    bool loading() const { return _loading; }
    // The reply's "next" read as a number: more than 0 when an older page exists.
    int64_t next() const;
    // Whether a new request can be started: in the profile area while neither loading nor failed,
    // elsewhere when the reply's "can_create" is true.
    bool canCreate() const;

    // Reads the first page, or with more the page before the reply's "next". Never fails: a failure
    // becomes error().
    QCoro::Task<> load(bool more = false);
    // Drops every load still running (the screen went).
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QPointer<Session> _session;
    RequesterArea _area;
    RequesterRowsModel *_rows;
    Json _reply = Json::object();
    Json _loaded = Json::array();
    QString _error;
    bool _loading = true;
    async::Generation _generation;
};
