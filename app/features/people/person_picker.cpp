/*
 * Shows a searchable list of people in a dialog and hands the picked record back to an awaiting
 * caller. Typing, after a debounce, and the notice's action lead to the same search, whose reply
 * refills the list model. Searches can overlap, so each takes a generation number, and only the
 * current one may change the list, the notice or the progress bar. Activating a row stores its
 * record and accepts the dialog, and the accepted signal carries the choice to the coroutine that
 * opened it.
 */
#include "features/people/person_picker.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/people/json_rows_model.h"
#include "core/people/people_api.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"

#include <QProgressBar>
#include <QVBoxLayout>

PersonPickerDialog::PersonPickerDialog(QWidget *context, Session &session, std::optional<int64_t> conversationId)
    : OrvelDialog(context, QStringLiteral("Choose teammate")), _session(&session), _conversationId(conversationId) {
    setObjectName(QStringLiteral("personPicker"));
    setPanelWidth(420, 420);
    _input = new OrvelInput({.hint = QStringLiteral("Search people"), .autofocus = true, .prefixIcon = icons::kSearch}, this);
    _input->setObjectName(QStringLiteral("pickerSearch"));
    _input->field()->setAccessibleName(QStringLiteral("Search people"));
    content()->addWidget(_input);
    _notice = new Notice(QString(), [this] { async::spawn(search()); }, std::nullopt, this);
    content()->addWidget(_notice);
    _progress = people_widgets::thinProgress(this);
    content()->addWidget(_progress);
    _results = new JsonRowsModel(
        [](const Json &person) {
            const JsonValues values(person);
            JsonRowsModel::Look look;
            look.title = values.text("name");
            look.avatarName = look.title;
            look.avatarUrl = values.text("avatar_url");
            return look;
        },
        {}, this);
    _list = new RowListView(30, this);
    _list->setObjectName(QStringLiteral("pickerResults"));
    _list->setAccessibleName(QStringLiteral("People"));
    _list->setModel(_results);
    _list->setMinimumHeight(320);
    content()->addWidget(_list, 1);
    connect(_list, &RowListView::rowActivated, this, [this](const QModelIndex &index) {
        // The record must be stored before accept(), because the handler of the accepted signal in
        // choosePerson reads chosen() while accept() runs.
        _chosen = _results->record(index.row());
        accept();
    });
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(cancel);

    _debounce = new async::Debouncer(std::chrono::milliseconds(kDebounceMs), [this] { async::spawn(search()); }, this,
                                     session.clock());
    connect(_input, &OrvelInput::textChanged, this, [this] {
        // Invalidates at the keystroke, not when the delayed search starts; otherwise a reply to
        // the old text arriving within those 250 ms would still fill the list.
        _generation.invalidate();
        _debounce->trigger();
    });
    // The first search skips the debounce, so people are requested before anything is typed.
    async::spawn(search());
}

PersonPickerDialog::~PersonPickerDialog() { _generation.invalidate(); }

QCoro::Task<> PersonPickerDialog::search() {
    QPointer self(this);
    const uint64_t generation = _generation.next();
    _loading = true;
    _notice->setMessage(QString());
    _progress->show();
    const QPointer<Session> session = _session;
    if (!session) co_return;
    try {
        auto request = people_api::pickerPeople(*session, _conversationId, _input->text());
        const Json people = co_await std::move(request);
        // The dialog may be gone after the await, so self is tested before the member _generation
        // is touched.
        if (self && _generation.isCurrent(generation)) _results->setRows(people);
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self && _generation.isCurrent(generation)) _notice->setMessage(text);
    }
    // A superseded search leaves the loading flag and the bar alone, since they now belong to the
    // newer one.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _loading = false;
    _progress->hide();
}

namespace chat_people {

QCoro::Task<std::optional<Json>> choosePerson(QWidget *context, Session &session, std::optional<int64_t> conversationId) {
    if (!context) co_return std::nullopt;
    auto *dialog = new PersonPickerDialog(context, session, conversationId);
    QPointer<PersonPickerDialog> alive(dialog);
    std::optional<Json> chosen;
    // Runs only on acceptance, so Cancel leaves chosen empty. The reference stays valid because
    // the local lives in this coroutine's frame, which is suspended while the dialog is open.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &chosen] { chosen = dialog->chosen(); });
    co_await people_widgets::exec(dialog);
    co_return chosen;
}

} // namespace chat_people
