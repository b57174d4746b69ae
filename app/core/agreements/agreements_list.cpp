/*
 * Loads one page at a time and folds it into _items, the full list, which is then handed to the
 * model that views read. changed goes out when a load starts and again when it ends, unless the
 * list was disposed of or the session closed meanwhile.
 */
#include "core/agreements/agreements_list.h"

#include "core/account/session.h"
#include "core/agreements/agreements_model.h"
#include "core/agreements/employee_agreement.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <QHash>
#include <exception>

namespace agreements {

// Items 1, 2, 3 with a page of 3, 4 give 1, 2, 3, 4, where 3 is the page's row.
Json mergeById(const Json &current, const Json &page) {
    Json merged = Json::array();
    QHash<int64_t, size_t> at; // id -> index in merged
    const auto add = [&](const Json &row) {
        const int64_t id = JsonValues(row).number("id");
        const auto found = at.constFind(id);
        if (found != at.constEnd()) {
            merged[*found] = row;
            return;
        }
        // The size before push_back is the index the row is about to get.
        at.insert(id, merged.size());
        merged.push_back(row);
    };
    for (const Json &row : api::rows(current)) add(row);
    for (const Json &row : api::rows(page)) add(row);
    return merged;
}

} // namespace agreements

AgreementsList::AgreementsList(Session &session, QObject *parent)
    : QObject(parent), _session(&session), _rows(new AgreementsModel(this)) {}

AgreementsList::~AgreementsList() = default;

// The request itself runs on; load sees the flag when it resumes and drops the reply.
void AgreementsList::dispose() { _disposed = true; }

QCoro::Task<> AgreementsList::load(bool next) {
    if (_loading || _disposed || !_session || _session->isClosed()) co_return;
    // The list may be destroyed while the request is awaited, so members are touched after it only
    // once self is checked.
    QPointer self(this);
    QPointer<Session> session = _session;
    _loading = true;
    _error.clear();
    Q_EMIT changed();
    const int number = next ? _page + 1 : 1;
    const auto current = [&] { return self && !self->_disposed && session && !session->isClosed(); };
    std::exception_ptr failure;
    try {
        auto reading = session->client().request(QLatin1String(agreements::kAgreementsPath) + QStringLiteral("?page=") +
                                                 QString::number(number));
        const Json reply = co_await std::move(reading);
        if (!current()) {
            if (self) _loading = false;
            co_return;
        }
        const Json &rows = JsonValues(reply).value("agreements");
        // Thrown before anything is assigned, so a malformed reply leaves the rows, page number
        // and has-more flag as they were.
        if (!rows.is_array()) throw FormatException(QString::fromLatin1(agreements::kListNotLoaded));
        // The first page is merged into nothing: an id listed twice shows once, as on later pages.
        _items = agreements::mergeById(next ? _items : Json::array(), rows);
        _page = number;
        _hasMore = JsonValues(reply).flag("has_more");
        _rows->assign(_items);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && current()) {
        _error = api::errorText(failure);
        if (agreements::refusesReading(failure)) {
            _items = Json::array();
            _rows->assign(_items);
        }
    }
    _loading = false;
    if (current()) Q_EMIT changed();
}
