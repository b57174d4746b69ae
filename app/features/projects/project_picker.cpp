/*
 * Runs a search supplied by the caller as a coroutine and lists the records it returns, in a modal
 * that completes with the chosen one. Typing reaches load() through the debouncer; load() takes a
 * new generation, awaits the search and drops the outcome if the picker is gone or a later load
 * has begun. redraw() rebuilds the model from _items, _loading and _error, so row n of the list is
 * _items[n], which choose() depends on.
 */
#include "features/projects/project_picker.h"

#include "core/base/api.h"
#include "features/projects/project_views.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QListView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace project_widgets {

// The keys are tested for null, not for emptiness: a null "name" with a "label" of "Acme" gives
// "Acme", while an empty "name" still wins over the label.
QString pickerTitle(const Json &item) {
    const JsonValues values(item);
    if (!values.value("name").is_null()) return values.text("name");
    if (!values.value("label").is_null()) return values.text("label");
    return values.text("title");
}

QCoro::Task<std::optional<Json>> projectPicker(QWidget *context, QString listKey, ProjectSearch search, QString title) {
    // The builder holds its own copies of the arguments, so it does not depend on when the modal
    // calls it.
    const std::function<QWidget *()> builder = [listKey, search, title]() -> QWidget * {
        return new ProjectPicker(title, listKey, search, Clock::system());
    };
    navigation::ModalOptions size{.width = 480, .height = 520};
    co_return co_await navigation::showOrvelModal<Json>(context, builder, size);
}

} // namespace project_widgets

ProjectPicker::ProjectPicker(QString title, QString listKey, project_widgets::ProjectSearch search, Clock &clock, QWidget *parent)
    : QWidget(parent), _listKey(std::move(listKey)), _searchFn(std::move(search)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, title));
    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 16, 16, 16);
    _search = new OrvelInput({.label = QStringLiteral("Search"), .hint = QStringLiteral("Search"), .autofocus = true,
                              .showLabel = false, .showCounter = false, .prefixIcon = icons::kSearch},
                             searchRow);
    searchLayout->addWidget(_search);
    column->addWidget(searchRow);

    _model = new QStandardItemModel(this);
    _list = new QListView;
    _list->setModel(_model);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setAccessibleName(QStringLiteral("Matches"));
    _list->setFrameShape(QFrame::NoFrame);
    _empty = new EmptyState(QStringLiteral("No matches"), QStringLiteral("Try another search."), icons::kSearch, true);
    _content = new QStackedWidget;
    _content->addWidget(_list);
    _content->addWidget(_empty);
    _state = new ProjectLoadState(_content, [this] { async::spawn(load()); }, this);
    column->addWidget(_state, 1);

    _debounce = new async::Debouncer(kDebounce, [this] { async::spawn(load()); }, this, clock);
    connect(_search, &OrvelInput::textChanged, this, [this] { _debounce->trigger(); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    // Adds the keyboard: Enter on the current row chooses it as a click does.
    connect(_list, &QListView::activated, this, [this](const QModelIndex &index) { choose(index.row()); });
    redraw();
    // load() begins by cancelling the debouncer, so it can start only once _debounce exists.
    async::spawn(load());
}

void ProjectPicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_search->field()) _search->field()->setFocus();
}

// A row outside the records is ignored, and without a Navigator nothing happens. The record is
// copied before the pop, so the value handed over does not depend on _items.
void ProjectPicker::choose(int row) {
    if (row < 0 || row >= int(_items.size())) return;
    const Json item = _items[size_t(row)];
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(item);
}

QCoro::Task<> ProjectPicker::load() {
    QPointer self(this);
    // A search still waiting in the debouncer would only repeat this one.
    _debounce->cancel();
    const uint64_t generation = _generation.next();
    _loading = true;
    _error = nullptr;
    redraw();
    const QString text = _search->text();
    try {
        const Json reply = co_await _searchFn(text);
        // The picker may be destroyed during the await, so self is tested before any member is
        // touched. If search 1 is still running when search 2 starts, the reply to 1 ends here and
        // leaves _loading true for 2.
        if (!self || !_generation.isCurrent(generation)) co_return;
        _items = JsonValues(reply).list(_listKey.toStdString());
    } catch (...) {
        // An outdated search must not show its failure either. For the current one _items is left
        // alone, so the earlier rows stay.
        if (!self || !_generation.isCurrent(generation)) co_return;
        _error = std::current_exception();
    }
    _loading = false;
    redraw();
}

void ProjectPicker::redraw() {
    _model->clear();
    const bool dense = theme::desktopLayout(this);
    for (const Json &item : _items) {
        const QString title = project_widgets::pickerTitle(item);
        const QString email = JsonValues(item).text("email");
        auto *row = new QStandardItem(email.isEmpty() ? title : title + QLatin1Char('\n') + email);
        row->setData(email.isEmpty() ? title : title + QStringLiteral(", ") + email, Qt::AccessibleTextRole);
        // An email adds a second line and 12 px: 32 becomes 44 on the desktop layout, 44 becomes
        // 56 elsewhere.
        row->setSizeHint(QSize(0, email.isEmpty() ? (dense ? 32 : 44) : (dense ? 44 : 56)));
        _model->appendRow(row);
    }
    // "No matches" waits until no search is running, so it does not flash up while the first reply
    // is on its way.
    _content->setCurrentWidget(_items.empty() && !_loading ? static_cast<QWidget *>(_empty) : _list);
    _state->setState(_loading, _error);
}
