/*
 * Shows the saved messages under a search box and offers a small menu on each row. The list
 * displays a filtered view of the model, so row numbers from the list count shown rows and are
 * mapped to the source before a record is read. Opening a row pops the screen with that message as
 * the result. The end button asks chooseEntry for a choice and passes it to action(), which
 * removes the message from the saved ones or calls the forward hook. The notices, the progress bar
 * and the choice between list and empty state are derived afresh in update().
 */
#include "features/people/saved_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/people/json_rows_model.h"
#include "core/people/saved_messages.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/app_navigation.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"

#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Completes with the chosen entry's value, or with nothing when the menu closes without a choice.
// The handlers share one answer and more than one of them may complete it, so this relies on the
// first completion being the one that counts.
QCoro::Task<std::optional<QString>> savedMenuChoice(QWidget *owner, QPoint global) {
    auto *menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Saved message actions"));
    async::Completer<std::optional<QString>> answer;
    for (const auto &[label, value] : {std::pair{"Remove from saved", "unsave"}, std::pair{"Forward", "forward"}}) {
        const QString chosen = QString::fromLatin1(value);
        QObject::connect(menu->addAction(QString::fromLatin1(label)), &QAction::triggered, menu,
                         [answer, chosen]() mutable { answer.complete(chosen); });
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, [answer]() mutable {
        // QMenu announces that it is hiding before the clicked entry reports triggered. Without
        // the delay of one event loop turn, the empty answer would come first and a real choice
        // would look like a cancel.
        QTimer::singleShot(0, [answer]() mutable { answer.complete(std::nullopt); });
    });
    // Covers a menu deleted along with its owner, so that the waiting coroutine still gets an
    // answer.
    QObject::connect(menu, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    menu->popup(global);
    co_return co_await answer.future();
}

} // namespace

SavedScreen::SavedScreen(Session &session, QList<OrvelBreadcrumb> ancestors, QWidget *parent)
    : QWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("savedScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Saved messages"), {.ancestors = std::move(ancestors), .tabRoot = false}));
    auto *page = new QWidget(this);
    auto *body = new QVBoxLayout(page);
    body->setContentsMargins(20, 14, 20, 14);
    body->setSpacing(8);
    column->addWidget(page, 1);
    _search = new OrvelInput({.hint = QStringLiteral("Search saved messages"), .autofocus = true, .prefixIcon = icons::kSearch}, page);
    _search->setObjectName(QStringLiteral("savedSearch"));
    _search->field()->setAccessibleName(QStringLiteral("Search saved messages"));
    body->addWidget(_search);

    QPointer<SavedScreen> self(this);
    _saved = new SavedMessages(session, [self] { return self && self->isVisible() && app_navigation::appPageVisible(self); }, this);
    _notice = new Notice(QString(), [this] { async::spawn(_saved->reload()); }, std::nullopt, page);
    body->addWidget(_notice);
    _progress = people_widgets::thinProgress(page);
    body->addWidget(_progress);
    _offline = new Notice(QString(), {}, std::nullopt, page);
    _offline->setObjectName(QStringLiteral("savedOffline"));
    body->addWidget(_offline);
    _listOrEmpty = new QStackedWidget(page);
    // Avatar size 0, so row height depends on the texts and the least height alone.
    _list = new RowListView(0, _listOrEmpty);
    _list->setObjectName(QStringLiteral("savedList"));
    _list->setAccessibleName(QStringLiteral("Saved messages"));
    _list->setModel(_saved->shown());
    _empty = new EmptyState(QStringLiteral("No saved messages"), QStringLiteral("Messages you bookmark will appear here."),
                            icons::kBookmark);
    _listOrEmpty->addWidget(_list);
    _listOrEmpty->addWidget(_empty);
    body->addWidget(_listOrEmpty, 1);

    connect(_search, &OrvelInput::textChanged, this, [this](const QString &text) {
        _saved->shown()->setSearch(text);
        // The filter may just have removed the last shown row or brought rows back, which decides
        // between list and empty state.
        update();
    });
    connect(_saved, &Notifier::changed, this, &SavedScreen::update);
    connect(_list, &RowListView::rowActivated, this, [this](const QModelIndex &index) {
        const QModelIndex source = _saved->shown()->mapToSource(index);
        const Json message = _saved->model()->record(source.row());
        if (Navigator *navigator = Navigator::of(this)) navigator->pop(message);
    });
    connect(_list, &RowListView::trailingActivated, this, [this](const QModelIndex &index) {
        const int row = index.row();
        QPointer<SavedScreen> screen(this);
        // The pointer and the row are passed as parameters because a coroutine copies those into
        // its frame. Captures would live in the temporary lambda, which is gone while the menu is
        // still open.
        async::spawn([](QPointer<SavedScreen> screen, int row) -> QCoro::Task<> {
            if (!screen) co_return;
            const std::optional<QString> value = co_await screen->chooseEntry(row);
            // The screen may have been closed while the menu was open, and a dismissed menu gives
            // no value; both end here.
            if (!screen || !value) co_return;
            co_await screen->action(row, *value);
        }(screen, row));
    });
    chooseEntry = [self](int shownRow) -> QCoro::Task<std::optional<QString>> {
        // With the screen gone there is no row to point at, so a task that is already answered
        // with nothing is returned.
        if (!self) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        const QModelIndex index = self->_saved->shown()->index(shownRow, 0);
        // The button's centre is in viewport coordinates while the menu needs global ones.
        return savedMenuChoice(self, self->_list->viewport()->mapToGlobal(self->_list->trailingCenter(index)));
    };
    update();
}

SavedScreen::~SavedScreen() { _saved->dispose(); }

void SavedScreen::update() {
    Resource *resource = _saved->resource();
    // An error kept by the saved messages themselves takes precedence over the resource's loading
    // error.
    _notice->setMessage(_saved->error().isEmpty() ? resource->error() : _saved->error());
    _progress->setVisible(resource->loading());
    _offline->setMessage(resource->offline() ? QStringLiteral("Showing saved messages from this device.") : QString());
    // While a load is running an empty list stays visible, so "No saved messages" does not appear
    // before the answer is known.
    const bool empty = _saved->shown()->rowCount() == 0 && !resource->loading();
    _listOrEmpty->setCurrentWidget(empty ? static_cast<QWidget *>(_empty) : _list);
}

QCoro::Task<> SavedScreen::action(int shownRow, QString value) {
    // A number outside the shown rows ends the action without an error.
    if (shownRow < 0 || shownRow >= _saved->shown()->rowCount()) co_return;
    // If the search leaves only source rows 2 and 5, shown row 1 maps to source row 5.
    const QModelIndex source = _saved->shown()->mapToSource(_saved->shown()->index(shownRow, 0));
    const int64_t id = JsonValues(_saved->model()->record(source.row())).number("id");
    if (value == QLatin1String("unsave")) {
        co_await _saved->unsave(id);
    } else if (value == QLatin1String("forward")) {
        // The hook may be unset, and then choosing "Forward" does nothing.
        if (forward) co_await forward(id);
    }
}
