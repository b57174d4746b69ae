#pragma once
// The "Settings" section of a project workspace: the workflow columns of the board, the task tags
// and the custom properties of tasks or of the project. A toolbar picks the list (and for
// properties the scope); the list's card shows one row per entry in the server's order with, for
// those the reply lets change it, "Move up", "Move down" (columns and tags), "Edit" and "Delete".
// The list keeps the keyboard: Alt+Up and Alt+Down move the current entry, Enter or F2 edits it,
// Delete removes it.
//
// Columns and tags are written back as whole lists, always formed from a fresh read of the list
// (SettingsWrite), so what other managers changed meanwhile survives; properties are written one at
// a time. The view shows only what the server sent: a change appears after the reload that
// follows it, and a refused one leaves the list as the server has it, its reason in the message
// bar. One guard serves the view's list writes and property deletions; each edit form has its own.
// A write whose reply was lost leaves the list as it was, so the same press repeats it unchanged;
// the next load of the list settles it, whether it landed or not.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class QAbstractButton;
class OrvelButton;
class OrvelSelect;
class ProjectLoadState;
class ProjectRecordsModel;
class ProjectSettingsController;
class ProjectsController;
class QLabel;
class QListView;
class Session;
class SettingsWrite;

namespace project_settings_view {

// The second line of a row: the property's type label (with " · Required"), or the column's or
// tag's task count with " tasks" (and " · Completed").
QString subtitle(const QString &section, const Json &entry);

} // namespace project_settings_view

class ProjectSettings : public QWidget {
    Q_OBJECT
public:
    ProjectSettings(Session &session, int64_t projectId, std::function<void()> onChanged, QWidget *parent = nullptr);
    ~ProjectSettings() override;

    const QString &section() const { return _section; }
    const QString &scope() const { return _scope; }
    bool saving() const { return _saving; }
    // The shown list may be changed: loaded without failure and allowed by the reply.
    bool editable() const;
    ProjectsController &state() const { return *_state; }
    // The entries of the shown section as the last load gave them.
    Json entries() const;

    // A cleared value falls back to "columns" or "task"; both load at once.
    void setSection(const QString &section);
    void setScope(const QString &scope);
    QCoro::Task<> reload();

    // Moves the entry one place earlier (-1) or later (+1).
    QCoro::Task<> move(int64_t id, int step);
    // The form of a new entry (none) or of the given one.
    QCoro::Task<> edit(std::optional<Json> entry);
    // Asks, then removes the entry.
    QCoro::Task<> remove(Json entry);

    OrvelSelect *sectionSelect() const { return _sectionSelect; }
    OrvelSelect *scopeSelect() const { return _scopeSelect; }
    OrvelButton *addButton() const { return _add; }
    ProjectLoadState *loadState() const { return _loadState; }
    QListView *list() const { return _list; }
    ProjectRecordsModel *model() const { return _model; }
    EmptyState *emptyState() const { return _empty; }
    QLabel *note() const { return _note; }
    QLabel *cardTitle() const { return _cardTitle; }
    // A row's button ("Move up", "Move down", "Edit", "Delete"), or null.
    QAbstractButton *rowButton(int64_t id, const QString &name) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void redraw();
    void placeRows(const Json &entries);
    QCoro::Task<> saveSet(int64_t id, int step, bool removing);
    QCoro::Task<> property(std::optional<Json> entry);
    QCoro::Task<> changed();
    void heldFromHere();
    Json currentEntry() const;

    Session &_session;
    int64_t _projectId;
    std::function<void()> _onChanged;
    ProjectSettingsController *_controller;
    SettingsWrite *_write;
    ProjectsController *_state;
    QString _section = QStringLiteral("columns");
    QString _scope = QStringLiteral("task");
    bool _saving = false;
    // The loads up to this one began before the held write failed; a newer one settles it.
    uint64_t _heldAfterGeneration = 0;

    OrvelSelect *_sectionSelect;
    OrvelSelect *_scopeSelect;
    OrvelButton *_add;
    ProjectLoadState *_loadState;
    QLabel *_cardTitle = nullptr;
    EmptyState *_empty;
    QLabel *_note;
    QListView *_list;
    ProjectRecordsModel *_model;
};
