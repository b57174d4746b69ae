/*
 * Shows the signed-in user's presence in a form and writes it back. The constructor builds the
 * controls, disables them and starts load(), which copies the fetched status into the fields and
 * then enables them. save() turns the fields back into a request body, built on top of the status
 * that was loaded, and closes the dialog when the request succeeds. Both coroutines share one
 * loading flag, so they never overlap once the first load has begun, and both recheck the dialog
 * after each wait because it may be gone by then.
 */
#include "features/people/presence_editor.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/people/people_widgets.h"
#include "ui/buttons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"

#include <QLabel>
#include <QLocale>

namespace {

// The first string of each pair is the value that travels in the status, the second is only what
// the user reads. "auto" is also the starting value of _choice, so the select has a match before
// anything is loaded.
QList<SelectItem> presenceChoices() {
    return {{QStringLiteral("auto"), QStringLiteral("Automatic")},
            {QStringLiteral("online"), QStringLiteral("Available")},
            {QStringLiteral("away"), QStringLiteral("Away")},
            {QStringLiteral("busy"), QStringLiteral("Do not disturb")},
            {QStringLiteral("invisible"), QStringLiteral("Appear offline")}};
}

} // namespace

// Without a clock the current time is used. The order of the body matters at its end: setLoading()
// touches each control, so all must exist, and a QCoro task starts running as soon as it is
// called, so load() comes last.
PresenceEditorDialog::PresenceEditorDialog(QWidget *context, Session &session, std::function<QDateTime()> now)
    : OrvelDialog(context, QStringLiteral("Availability and status")), _session(&session),
      _now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("presenceEditor"));
    setPanelWidth(400, 400);
    content()->addWidget(people_widgets::label(QStringLiteral("Availability"), 12, 500, true, this));
    _availability = new OrvelSelect({.value = _choice,
                                     .items = presenceChoices(),
                                     .onChanged = [this](const QVariant &value) { setChoice(value.toString()); }},
                                    this);
    _availability->setObjectName(QStringLiteral("presenceChoice"));
    _availability->input()->field()->setAccessibleName(QStringLiteral("Availability"));
    content()->addWidget(_availability);
    _status = new OrvelInput({.label = QStringLiteral("Status"),
                              .hint = QStringLiteral("What are you working on?"),
                              .capitalization = OrvelInput::Capitalization::Sentences,
                              .maxLength = 140},
                             this);
    _status->setObjectName(QStringLiteral("presenceStatus"));
    content()->addWidget(_status);
    _emoji = new OrvelInput({.label = QStringLiteral("Status emoji"), .maxLength = 16}, this);
    _emoji->setObjectName(QStringLiteral("presenceEmoji"));
    content()->addWidget(_emoji);
    _clear = new OrvelSelect({.value = _clearAfter, .onChanged = [this](const QVariant &value) { setClearAfter(value.toInt()); }},
                             this);
    _clear->setObjectName(QStringLiteral("presenceClearAfter"));
    _clear->input()->field()->setAccessibleName(QStringLiteral("Clear status"));
    content()->addWidget(_clear);
    // The clear-after select was made without items. They are filled in here, once _clear is
    // assigned, because offerClearAfter() works through that pointer.
    offerClearAfter();
    _notice = new Notice(QString(), {}, std::nullopt, this);
    content()->addWidget(_notice);

    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("presenceCancel"));
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(_cancel);
    _save = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), this);
    _save->setObjectName(QStringLiteral("presenceSave"));
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(save()); });
    buttons()->addWidget(_save);
    setLoading(true);
    async::spawn(load());
}

// Rebuilds the clear-after items from _loaded and selects _clearAfter again. It runs twice, at
// construction and after a successful load, since the "Keep current" item exists only for a status
// that has an expiry.
void PresenceEditorDialog::offerClearAfter() {
    QList<SelectItem> items{{presence_status::kNever, QStringLiteral("Do not clear")}};
    if (_loaded.expiresAt) {
        const QString when = QLocale().toString(_loaded.expiresAt->toLocalTime(), QLocale::ShortFormat);
        items.append({presence_status::kKeep, QStringLiteral("Keep current · clears ") + when});
    }
    // These values are plain hour counts, handed on unchanged when saving: choosing "Clear after 4
    // hours" makes _clearAfter 4.
    items.append({1, QStringLiteral("Clear after 1 hour")});
    items.append({4, QStringLiteral("Clear after 4 hours")});
    items.append({24, QStringLiteral("Clear after 24 hours")});
    _clear->setItems(items);
    _clear->setValue(_clearAfter);
}

// Reached both from the select's own change callback and from code, so the stored choice and the
// visible one stay equal either way.
void PresenceEditorDialog::setChoice(const QString &choice) {
    _choice = choice;
    _availability->setValue(choice);
}

void PresenceEditorDialog::setClearAfter(int hours) {
    _clearAfter = hours;
    _clear->setValue(hours);
}

void PresenceEditorDialog::setLoading(bool loading) {
    _loading = loading;
    // The casts give the braced list a single element type; the pointers are of different classes
    // and the loop could not deduce one otherwise.
    for (QWidget *control : {static_cast<QWidget *>(_availability), static_cast<QWidget *>(_clear),
                             static_cast<QWidget *>(_save), static_cast<QWidget *>(_cancel)}) {
        control->setEnabled(!loading);
    }
    _status->setEnabled(!loading);
    _emoji->setEnabled(!loading);
}

QCoro::Task<> PresenceEditorDialog::load() {
    // Kept in the coroutine's own frame, so they can still be read after the dialog has been
    // destroyed during the wait.
    QPointer self(this);
    const QPointer<Session> session = _session;
    if (!session) co_return;
    try {
        presence_status::Status status = co_await presence_status::load(*session);
        if (!self) co_return;
        _loaded = status;
        _choice = status.choice;
        _availability->setValue(_choice);
        _status->setText(status.text);
        _emoji->setText(status.emoji);
        // Must be set before offerClearAfter(), which selects this value. A status with an expiry
        // starts on kKeep, one without starts on kNever.
        _clearAfter = status.expiresAt ? presence_status::kKeep : presence_status::kNever;
        offerClearAfter();
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self) _notice->setMessage(text);
    }
    if (!self) co_return;
    setLoading(false);
    // Comes after the controls are enabled, as a disabled field cannot take the focus.
    _status->field()->setFocus();
}

QCoro::Task<> PresenceEditorDialog::save() {
    if (_loading) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    if (!session) co_return;
    setLoading(true);
    _notice->setMessage(QString());
    // Starting from the loaded status carries its expiry into the body, which the "Keep current"
    // choice needs. All fields are read before the request, so nothing is taken from the widgets
    // after the wait.
    presence_status::Status status = _loaded;
    status.choice = _choice;
    status.text = _status->text();
    status.emoji = _emoji->text();
    Json body = presence_status::body(status, _clearAfter, _now());
    try {
        co_await presence_status::save(*session, std::move(body));
        // The refresh comes before the check on the dialog: the presence has been saved even if
        // the dialog was closed meanwhile, and the account should show it.
        if (session) session->refresh();
        if (!self) co_return;
        accept();
        co_return;
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self) _notice->setMessage(text);
    }
    // Only a failure gets here with the dialog alive. The typed text is still in the fields, so
    // the user can press "Save" again.
    if (self) setLoading(false);
}

namespace chat_people {

QCoro::Task<> editPresence(QWidget *context, Session &session) {
    if (!context) co_return;
    co_await people_widgets::exec(new PresenceEditorDialog(context, session));
}

} // namespace chat_people
