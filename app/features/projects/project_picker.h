#pragma once
// The remote search picker of the project screens: a search field and the matching records of a
// server search (people, clients, tasks). It searches once when it opens, then 300 ms after the
// last keystroke; only the newest search's reply is shown, so a slow earlier reply never replaces
// the rows of a later one. A failed search shows its line with "Retry" above the earlier rows.
// Choosing a row closes the picker with that record.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class EmptyState;
class OrvelInput;
class ProjectLoadState;
class QListView;
class QStackedWidget;
class QStandardItemModel;

namespace project_widgets {

using ProjectSearch = std::function<QCoro::Task<Json>(QString query)>;

// Shows the picker in a modal (480 × 520) and completes with the chosen record, or none.
QCoro::Task<std::optional<Json>> projectPicker(QWidget *context, QString listKey, ProjectSearch search, QString title);

// A row's title: "name", else "label", else "title".
QString pickerTitle(const Json &item);

} // namespace project_widgets

class ProjectPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kDebounce = std::chrono::milliseconds(300);

    ProjectPicker(QString title, QString listKey, project_widgets::ProjectSearch search, Clock &clock, QWidget *parent = nullptr);

    OrvelInput *searchInput() const { return _search; }
    QListView *list() const { return _list; }
    ProjectLoadState *loadState() const { return _state; }
    EmptyState *emptyState() const { return _empty; }
    bool loading() const { return _loading; }
    const Json &items() const { return _items; }
    // Closes the picker with the row's record.
    void choose(int row);

    // Searches now with the text in the field.
    QCoro::Task<> load();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    QString _listKey;
    project_widgets::ProjectSearch _searchFn;
    OrvelInput *_search;
    ProjectLoadState *_state;
    QStackedWidget *_content;
    QListView *_list;
    QStandardItemModel *_model;
    EmptyState *_empty;
    async::Debouncer *_debounce;
    async::Generation _generation;
    bool _loading = true;
    std::exception_ptr _error;
    Json _items = Json::array();
};
