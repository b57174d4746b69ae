/*
 * Drives a dialog with two lists: the records linked to one message or conversation, and the hits
 * of a search as the user types. Typing leads to search() after a short delay; the end button of a
 * row in either list runs change(), which sends the link or unlink and then reloads the linked
 * resource. The resource's signals lead to update(), which rebuilds the linked rows and then
 * refreshes the results, because a result can be linked only while it is not among the linked
 * rows. Both coroutines hold guarded pointers, since the dialog may be gone after a wait.
 */
#include "features/people/record_links.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/people/json_rows_model.h"
#include "core/people/people_api.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QFrame>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Both lists key their rows by this text, so a found record and a linked one compare equal when
// they name the same target, whatever else their JSON holds. A target_type "task" with target_id 7
// gives "task:7"; the type is in the key so that equal ids of two types stay apart.
QString linkTargetKey(const Json &record) {
    const JsonValues values(record);
    return values.text("target_type") + QLatin1Char(':') + QString::fromStdString(json::textForm(values.value("target_id")));
}

} // namespace

RecordLinksDialog::RecordLinksDialog(QWidget *context, Session &session, int64_t sourceId, bool conversation)
    : OrvelDialog(context, QStringLiteral("Linked records")), _session(&session), _sourceId(sourceId), _conversation(conversation) {
    setObjectName(QStringLiteral("recordLinks"));
    setPanelWidth(520, 520);
    _input = new OrvelInput({.hint = QStringLiteral("Search record number or name"),
                             .autofocus = true,
                             .maxLength = 200,
                             .prefixIcon = icons::kSearch},
                            this);
    _input->setObjectName(QStringLiteral("recordSearch"));
    _input->field()->setAccessibleName(QStringLiteral("Search record number or name"));
    content()->addWidget(_input);
    // The lambda reads _linked only when it runs, so it can be set up here before the resource is
    // created further down.
    _notice = new Notice(QString(), [this] { async::spawn(_linked->reload()); }, std::nullopt, this);
    content()->addWidget(_notice);
    _progress = people_widgets::thinProgress(this);
    content()->addWidget(_progress);

    _linkedRows = new JsonRowsModel(
        [](const Json &link) {
            const JsonValues values(link);
            JsonRowsModel::Look look;
            look.title = values.text("title");
            look.subtitle = values.text("subtitle");
            // A link that may be removed gets a real button. For the others the glyph is only
            // painted: the row has no button area, so a click on it counts as a click on the row
            // and opens the record.
            look.trailingGlyph = values.flag("can_unlink") ? icons::kDismissCircle : icons::kOpenExternal;
            look.trailingButton = values.flag("can_unlink");
            return look;
        },
        linkTargetKey, this);
    _linkedList = new RowListView(0, this);
    _linkedList->setObjectName(QStringLiteral("linkedRecords"));
    _linkedList->setAccessibleName(QStringLiteral("Linked records"));
    _linkedList->setModel(_linkedRows);
    _linkedList->setMinimumHeight(150);
    content()->addWidget(_linkedList, 1);
    _divider = new QFrame(this);
    static_cast<QFrame *>(_divider)->setFrameShape(QFrame::HLine);
    content()->addWidget(_divider);
    _resultRows = new JsonRowsModel(
        [this](const Json &result) {
            const JsonValues values(result);
            JsonRowsModel::Look look;
            look.title = values.text("title");
            look.subtitle = values.text("type_label") + QStringLiteral(" · ") + values.text("subtitle");
            look.trailingText = QStringLiteral("Link");
            look.trailingButton = true;
            // This depends on _busy and on the linked rows, neither of which belongs to the
            // result's own JSON. After either changes, update() has to call relook(), or the
            // button keeps its old state.
            look.trailingEnabled = !_busy && !alreadyLinked(result);
            return look;
        },
        linkTargetKey, this);
    _resultList = new RowListView(0, this);
    _resultList->setObjectName(QStringLiteral("recordResults"));
    _resultList->setAccessibleName(QStringLiteral("Found records"));
    _resultList->setModel(_resultRows);
    _resultList->setMinimumHeight(150);
    content()->addWidget(_resultList, 1);
    auto *done = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("recordLinksDone"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons()->addWidget(done);

    connect(_linkedList, &RowListView::rowActivated, this,
            [this](const QModelIndex &index) { openRecord(_linkedRows->record(index.row())); });
    connect(_linkedList, &RowListView::trailingActivated, this,
            [this](const QModelIndex &index) { async::spawn(change(_linkedRows->record(index.row()), true)); });
    // Only the button of a found record is connected; activating the row itself does nothing here.
    connect(_resultList, &RowListView::trailingActivated, this,
            [this](const QModelIndex &index) { async::spawn(change(_resultRows->record(index.row()), false)); });
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    // The guard lets the callback answer false once the dialog is gone, instead of reaching into a
    // deleted object.
    QPointer<RecordLinksDialog> self(this);
    _linked = new Resource(session, people_api::linkedPath(conversation, sourceId),
                           {.visibleWhen = [self] { return self && self->isVisible() && app_navigation::appPageVisible(self); }}, this);
    connect(_linked, &Notifier::changed, this, &RecordLinksDialog::update);
    connect(_linked, &Resource::loaded, this, &RecordLinksDialog::update);
    _debounce = new async::Debouncer(std::chrono::milliseconds(kDebounceMs), [this] { async::spawn(search()); }, this,
                                     session.clock());
    connect(_input, &OrvelInput::textChanged, this, [this] {
        // Invalidated at once and not when the delay ends: an answer to the previous text that
        // arrives within those 300 ms would otherwise fill the list under the new text.
        _generation.invalidate();
        _debounce->trigger();
        update();
    });
    // The first update() must come last, since it reads the resource, the rows and the widgets
    // created above.
    update();
}

RecordLinksDialog::~RecordLinksDialog() {
    _generation.invalidate();
    // The resource is a child object, deleted only later by the base class, so the pointer is
    // still valid here.
    _linked->dispose();
}

bool RecordLinksDialog::alreadyLinked(const Json &result) const { return _linkedRows->rowOf(linkTargetKey(result)) >= 0; }

void RecordLinksDialog::update() {
    if (const SharedJson &data = _linked->data()) _linkedRows->setRows(JsonValues(*data).list("links"));
    else _linkedRows->setRows(Json::array());
    // Must follow setRows() above: the look of each result asks alreadyLinked(), which searches
    // the linked rows.
    _resultRows->relook();
    // A failed search or change hides the resource's own error until the next request clears
    // _error.
    _notice->setMessage(_error.isEmpty() ? _linked->error() : _error);
    _progress->setVisible(_searching || _linked->loading() || _busy);
    _divider->setVisible(!_input->text().isEmpty());
}

QCoro::Task<> RecordLinksDialog::search() {
    QPointer self(this);
    // Taking a new number makes an earlier search that is still waiting fail its isCurrent()
    // checks.
    const uint64_t generation = _generation.next();
    const QString text = _input->text().trimmed();
    // Text of spaces alone counts as empty and clears the results without a request; " 12 "
    // searches for "12".
    if (text.isEmpty()) {
        _resultRows->setRows(Json::array());
        _searching = false;
        update();
        co_return;
    }
    const QPointer<Session> session = _session;
    if (!session) co_return;
    _searching = true;
    _error.clear();
    update();
    try {
        auto request = people_api::searchLinks(*session, text);
        const Json results = co_await std::move(request);
        if (self && _generation.isCurrent(generation)) _resultRows->setRows(results);
    } catch (...) {
        const QString message = api::errorText(std::current_exception());
        if (self && _generation.isCurrent(generation)) _error = message;
    }
    // An outdated run leaves _searching set. The newer text that replaced it has a search of its
    // own pending or running, and that one clears the flag.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _searching = false;
    update();
}

QCoro::Task<> RecordLinksDialog::change(Json record, bool remove) {
    // A second click while a change is running is dropped, not queued.
    if (_busy || !_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    _busy = true;
    _error.clear();
    update();
    try {
        co_await people_api::changeLink(*session, _conversation, _sourceId, std::move(record), remove);
        // The linked list is fetched again rather than edited here, so it shows what the server
        // accepted. _busy stays set during the reload, which keeps the Link buttons disabled until
        // the new link can be found by alreadyLinked().
        if (self) co_await _linked->reload();
    } catch (...) {
        const QString message = api::errorText(std::current_exception());
        if (self) _error = message;
    }
    if (!self) co_return;
    // Reached after success and failure alike, because the catch above ends every exception;
    // otherwise one failed request would leave the buttons disabled.
    _busy = false;
    update();
}

// True means that an address was accepted, not that a browser opened. An address that cannot be
// built, whether by exception or by an empty result, gives false and opens nothing.
bool RecordLinksDialog::openRecord(const Json &linked) {
    if (!_session) return false;
    std::optional<QUrl> address;
    try {
        address = api::attachmentUri(JsonValues(linked).text("url"), workspace_address::of(*_session));
    } catch (...) {
        return false;
    }
    if (!address) return false;
    if (openUrl) openUrl(*address);
    return true;
}

namespace record_links {

QCoro::Task<> linkChatRecord(QWidget *context, Session &session, int64_t id, bool conversation) {
    if (!context) co_return;
    co_await people_widgets::exec(new RecordLinksDialog(context, session, id, conversation));
}

} // namespace record_links
