#pragma once
// The remote search picker: a search field over the matching records of a server search (people,
// clients, tasks, employees). It searches once when it opens, then after each change of the text:
// by default 300 ms after the last keystroke, or at once when the debounce is off. Only the newest
// search's reply is shown, so a slow earlier reply never replaces the rows of a later one. A failed
// search shows its line with "Retry" above the earlier rows (or, for rows of one query, alone).
// Choosing a row closes the picker with that record.
//
//     const std::optional<Json> chosen = co_await remote_picker::pick(this, {.title = "Link task",
//                                                                           .listKey = "tasks"}, search);

#include "core/base/async.h"
#include "core/base/json.h"
#include "ui/navigation.h"

#include <QString>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class EmptyState;
class Notice;
class OrvelInput;
class QListView;
class QProgressBar;
class QStackedWidget;
class QStandardItemModel;

namespace remote_picker {

inline constexpr auto kDebounce = std::chrono::milliseconds(300);

// The search behind the picker: the field's text -> the reply holding the rows under listKey.
using Search = std::function<QCoro::Task<Json>(QString query)>;

struct Options {
    QString title = {};
    // The reply's key of the rows; empty: the reply is the list itself.
    QString listKey = {};
    QString hint = QStringLiteral("Search");
    QString emptyTitle = QStringLiteral("No matches");
    QString emptyMessage = QStringLiteral("Try another search.");
    // None: every change of the text searches at once.
    std::optional<std::chrono::milliseconds> debounce = kDebounce;
    // A mark before each row; none draws none.
    std::optional<char32_t> rowIcon = std::nullopt;
    // The text of a row; none: rowTitle, with the email on a second line.
    std::function<QString(const Json &item)> rowLabel = {};
    // The rows answer one query only: a change of the text empties them at once and drops any reply
    // still on its way, and a failure empties them and shows its line alone, without "Retry" (the
    // next keystroke searches again). Otherwise rows stay until the next reply.
    bool rowsOfOneQuery = false;
    // The page bar with the title; off inside a dialog that shows the title itself.
    bool pageBar = true;
};

// Shows the picker in a modal (480 × 520 unless given) and completes with the chosen record, or none.
QCoro::Task<std::optional<Json>> pick(QWidget *context, Options options, Search search,
                                      navigation::ModalOptions size = {.width = 480, .height = 520});

// A row's title: "name", else "label", else "title".
QString rowTitle(const Json &item);

} // namespace remote_picker

class RemotePicker : public QWidget {
    Q_OBJECT
public:
    RemotePicker(remote_picker::Options options, remote_picker::Search search, Clock &clock, QWidget *parent = nullptr);

    OrvelInput *searchInput() const { return _search; }
    QListView *list() const { return _list; }
    QProgressBar *busyLine() const { return _busy; }
    Notice *errorNotice() const { return _notice; }
    // The failed search's line, "" when none.
    QString errorText() const;
    EmptyState *emptyState() const { return _empty; }
    bool loading() const { return _loading; }
    const Json &items() const { return _items; }
    // Closes the picker with the row's record (chosen() first).
    void choose(int row);

    // Searches now with the text in the field.
    QCoro::Task<> load();

Q_SIGNALS:
    // A row was chosen; the picker closes right after.
    void chosen(const Json &item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void showState();
    void edited();

    remote_picker::Options _options;
    remote_picker::Search _searchFn;
    OrvelInput *_search;
    QProgressBar *_busy;
    Notice *_notice;
    QStackedWidget *_content;
    QWidget *_blank; // the result area under a failure of rows of one query
    QListView *_list;
    QStandardItemModel *_model;
    EmptyState *_empty;
    async::Debouncer *_debounce = nullptr;
    async::Generation _generation;
    bool _loading = true;
    std::exception_ptr _error;
    Json _items = Json::array();
};
