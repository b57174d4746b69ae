#pragma once
// "Choose teammate": a small searchable dialog that returns one person's record. With a
// conversation it offers that conversation's member candidates, without one the workspace's chat
// people. Typing searches 250 ms after the last keystroke; a reply to an older text is dropped.

#include "core/base/async.h"
#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class JsonRowsModel;
class Notice;
class OrvelInput;
class QProgressBar;
class RowListView;
class Session;

class PersonPickerDialog : public OrvelDialog {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;

    PersonPickerDialog(QWidget *context, Session &session, std::optional<int64_t> conversationId);
    ~PersonPickerDialog() override;

    QCoro::Task<> search();
    const std::optional<Json> &chosen() const { return _chosen; }
    bool loading() const { return _loading; }

    OrvelInput *input() const { return _input; }
    RowListView *list() const { return _list; }
    JsonRowsModel *results() const { return _results; }
    Notice *notice() const { return _notice; }

private:
    QPointer<Session> _session;
    std::optional<int64_t> _conversationId;
    async::Generation _generation;
    async::Debouncer *_debounce;
    bool _loading = true;
    std::optional<Json> _chosen;
    OrvelInput *_input;
    Notice *_notice;
    QProgressBar *_progress;
    RowListView *_list;
    JsonRowsModel *_results;
};

namespace chat_people {
// The chosen person's record, or none when the dialog was cancelled or dismissed.
QCoro::Task<std::optional<Json>> choosePerson(QWidget *context, Session &session, std::optional<int64_t> conversationId);
} // namespace chat_people
