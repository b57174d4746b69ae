#pragma once
// The employee's agreements, page by page ("?page=" 1, 2, ...): the first page replaces the list,
// a next page is merged into it by id (agreements::mergeById), so an agreement listed on two pages
// shows once, updated in its place. One load at a time; a failure keeps the rows, except when the
// server says the account may not read them (401, 403, 404), and keeps the page number and the
// has-more flag, so "Load more" asks for the same page again.
//
//     auto *list = new AgreementsList(session, screen);
//     connect(list, &AgreementsList::changed, screen, &Screen::redraw);
//     async::spawn(list->load());        // first page
//     async::spawn(list->load(true));    // the next page

#include "core/base/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class AgreementsModel;
class Session;

namespace agreements {

inline constexpr auto kListNotLoaded = "Agreements could not be loaded.";

// The items after a next page: the current items first in their order, then the page's rows; a
// row whose "id" (its text form read as a whole number, 0 when it is not one) is already present
// replaces the earlier item in its place, a row with a new id is appended in reply order. Rows
// sharing an id end as one item.
Json mergeById(const Json &current, const Json &page);

} // namespace agreements

class AgreementsList : public QObject {
    Q_OBJECT
public:
    explicit AgreementsList(Session &session, QObject *parent = nullptr);
    ~AgreementsList() override;

    AgreementsModel *rows() const { return _rows; }
    const Json &items() const { return _items; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    // The number of the last page loaded; 0 before the first.
    int page() const { return _page; }
    const QString &error() const { return _error; }

    // The first page, or with next the page after the last one loaded. Refused while a load runs or
    // with the session closed. Never fails: a failure becomes error().
    QCoro::Task<> load(bool next = false);
    // Drops the result of a load still running (the screen went).
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QPointer<Session> _session;
    AgreementsModel *_rows;
    Json _items = Json::array();
    bool _loading = false;
    bool _hasMore = false;
    bool _disposed = false;
    int _page = 0;
    QString _error;
};
