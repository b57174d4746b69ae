/*
 * Searches a server as the user types and keeps the rows, progress line, failure line and empty
 * state in step with each other. A change of the text runs edited() and then load(), directly or
 * through the debouncer; load() stores the reply's rows, redraw() builds the model from them, and
 * showState() picks the visible page. A generation number guards the shared state: load() takes a
 * new one before it waits, and a reply whose number is out of date changes nothing. A clicked or
 * activated row goes through choose(), which emits the record and pops the navigator with it.
 */
#include "ui/remote_picker.h"

#include "core/base/api.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "ui/busy_line.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace remote_picker {

// The test is for null, not for empty text: a null name with the label "Ann" gives "Ann", while an
// empty name still wins over the label.
QString rowTitle(const Json &item) {
    const JsonValues values(item);
    if (!values.value("name").is_null()) return values.text("name");
    if (!values.value("label").is_null()) return values.text("label");
    return values.text("title");
}

QCoro::Task<std::optional<Json>> pick(QWidget *context, Options options, Search search, navigation::ModalOptions size) {
    // Options and search are captured by value, so the builder never reaches back to this
    // function's parameters, whenever and however often the modal calls it.
    const std::function<QWidget *()> builder = [options, search]() -> QWidget * {
        return new RemotePicker(options, search, Clock::system());
    };
    co_return co_await navigation::showOrvelModal<Json>(context, builder, size);
}

} // namespace remote_picker

RemotePicker::RemotePicker(remote_picker::Options options, remote_picker::Search search, Clock &clock, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _searchFn(std::move(search)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_options.pageBar) column->addWidget(navigation::orvelPageBar(this, _options.title));
    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 16, 16, 16);
    _search = new OrvelInput({.label = QStringLiteral("Search"), .hint = _options.hint, .autofocus = true,
                              .showLabel = false, .showCounter = false, .prefixIcon = icons::kSearch},
                             searchRow);
    searchLayout->addWidget(_search);
    column->addWidget(searchRow);

    _busy = ::busyLine(this, QStringLiteral("Loading"));
    column->addWidget(_busy);
    std::function<void()> retry;
    if (!_options.rowsOfOneQuery) retry = [this] { async::spawn(load()); };
    _notice = new Notice(QString(), std::move(retry), QMargins(16, 0, 16, 8), this);
    column->addWidget(_notice);

    _model = new QStandardItemModel(this);
    _list = new QListView;
    _list->setModel(_model);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setAccessibleName(QStringLiteral("Matches"));
    _list->setFrameShape(QFrame::NoFrame);
    _empty = new EmptyState(_options.emptyTitle, _options.emptyMessage, icons::kSearch, true);
    _content = new QStackedWidget(this);
    _blank = new QWidget;
    _content->addWidget(_list);
    _content->addWidget(_empty);
    _content->addWidget(_blank);
    column->addWidget(_content, 1);

    if (_options.debounce) {
        _debounce = new async::Debouncer(*_options.debounce, [this] { async::spawn(load()); }, this, clock);
        connect(_search, &OrvelInput::textChanged, this, [this] {
            // edited() runs at the keystroke and not with the debounced search, so rows of one
            // query are gone during the delay too.
            edited();
            _debounce->trigger();
        });
    } else {
        connect(_search, &OrvelInput::textChanged, this, [this] {
            edited();
            async::spawn(load());
        });
    }
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) { choose(index.row()); });
    // Drawn once before the first search starts. _loading is true from the start, so the empty
    // list shows with the progress line and not the "No matches" page.
    redraw();
    async::spawn(load());
}

void RemotePicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Runs on each show, so a picker that was hidden takes the focus back to its search field.
    if (_search->field()) _search->field()->setFocus();
}

// Rows of one query go with the text they answered: a reply on its way is dropped, and the rows
// are gone until the next search answers (a failure's line stays until that search starts).
void RemotePicker::edited() {
    if (!_options.rowsOfOneQuery) return;
    _generation.invalidate();
    // Set here, ahead of load(), because a debounced search starts later: without it showState()
    // would show the empty state between the keystroke and the search.
    _loading = true;
    _items = Json::array();
    redraw();
}

// Reads the line back from the notice, so it is the text showState() last put there.
QString RemotePicker::errorText() const { return _error ? _notice->message() : QString(); }

void RemotePicker::choose(int row) {
    // With three rows, 0 to 2 pass; 3, or the -1 of an invalid index, does nothing.
    if (row < 0 || row >= int(_items.size())) return;
    // A copy, since a slot of chosen() may start a search that replaces _items or may delete the
    // picker. The second case is why self is tested before the navigator is looked up.
    const Json item = _items[size_t(row)];
    QPointer self(this);
    Q_EMIT chosen(item);
    if (!self) return;
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(item);
}

QCoro::Task<> RemotePicker::load() {
    // The coroutine can outlive the picker, for example when the modal closes during a search.
    QPointer self(this);
    // A direct call, such as "Retry", already searches with the current text; a debounced search
    // still pending would only send the same text again.
    if (_debounce) _debounce->cancel();
    // Say search 5 is waiting when search 6 starts: the reply to 5 finds its number out of date
    // and returns. It must leave _loading alone as well, because that now belongs to search 6.
    const uint64_t generation = _generation.next();
    _loading = true;
    if (_options.rowsOfOneQuery) _error = nullptr;
    showState();
    const QString text = _search->text();
    try {
        const Json reply = co_await _searchFn(text);
        // self comes first: _generation is a member and can't be read once the picker is gone.
        if (!self || !_generation.isCurrent(generation)) co_return;
        // The rows are read inside the try, so an exception thrown by a reply of the wrong shape
        // ends as a failed search.
        _items = _options.listKey.isEmpty() ? api::rows(reply) : JsonValues(reply).list(_options.listKey.toStdString());
        _error = nullptr;
        _loading = false;
        redraw();
    } catch (...) {
        if (!self || !_generation.isCurrent(generation)) co_return;
        // The earlier rows stay under the failure's line, unless they answered another query.
        _error = std::current_exception();
        _loading = false;
        if (_options.rowsOfOneQuery) {
            _items = Json::array();
            redraw();
        } else {
            showState();
        }
    }
}

void RemotePicker::redraw() {
    const bool dense = theme::desktopLayout(this);
    QIcon mark;
    if (_options.rowIcon) mark = icons::icon(*_options.rowIcon, 20, theme::of(this).muted());
    QList<QStandardItem *> rows;
    rows.reserve(qsizetype(_items.size()));
    // One model row for each item, in the same order: choose() uses the row number as an index
    // into _items.
    for (const Json &item : _items) {
        if (_options.rowLabel) {
            const QString label = _options.rowLabel(item);
            auto *row = new QStandardItem(label);
            row->setData(label, Qt::AccessibleTextRole);
            row->setSizeHint(QSize(0, dense ? 32 : 44));
            if (_options.rowIcon) row->setIcon(mark);
            rows.append(row);
            continue;
        }
        const QString title = remote_picker::rowTitle(item);
        const QString email = JsonValues(item).text("email");
        // Title and email share one item on two lines, while the accessible text joins them with a
        // comma. The height follows: 32 without an email and 44 with one in the desktop layout, 44
        // and 56 otherwise.
        auto *row = new QStandardItem(email.isEmpty() ? title : title + QLatin1Char('\n') + email);
        row->setData(email.isEmpty() ? title : title + QStringLiteral(", ") + email, Qt::AccessibleTextRole);
        row->setSizeHint(QSize(0, email.isEmpty() ? (dense ? 32 : 44) : (dense ? 44 : 56)));
        if (_options.rowIcon) row->setIcon(mark);
        rows.append(row);
    }
    // One reset and one insert, however many rows: a search may return thousands.
    _model->clear();
    if (!rows.isEmpty()) _model->invisibleRootItem()->appendRows(rows);
    showState();
}

void RemotePicker::showState() {
    QWidget *shown = _list;
    // With rows, or while a search runs, the list stays. Without either the empty state shows,
    // except after a failed search for rows of one query: a blank page then avoids saying "No
    // matches" for a search that got no answer.
    if (_items.empty() && !_loading) shown = _options.rowsOfOneQuery && _error ? _blank : static_cast<QWidget *>(_empty);
    _content->setCurrentWidget(shown);
    _busy->setVisible(_loading);
    _notice->setMessage(_error ? api::errorText(_error) : QString());
}
