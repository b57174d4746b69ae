/*
 * Shows one entry of the mail outbox and runs its actions. OutboxReader starts with load, which
 * shows a ring while the preview is fetched and then hands over to showPreview or showFailure;
 * showPreview builds the whole content from the preview and the listed entry together. The actions
 * go through mail_outbox_actions::run, started by the reader's buttons through act and by the menu
 * that fillMenu fills. Requests are sent by the mail controller, whose change notices reach
 * showBusy. Session and controller are held by QPointer, since either may go away during a wait.
 */
#include "features/mail/mail_outbox_reader.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_records.h"
#include "features/mail/mail_date.h"
#include "features/mail/mail_look.h"
#include "features/mail/mail_schedule.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mail_outbox_actions {

// The entry is taken by value because the coroutine outlives the caller's statement, and its id is
// read before the first wait. Reschedule asks for a time, other actions ask the question that
// confirmation() gives for them, and an action without a question is sent straight away.
QCoro::Task<bool> run(QWidget *context, Session &session, MailController &mail, Json entry, Action action, Confirm confirm) {
    QPointer<QWidget> page(context);
    QPointer<Session> account(&session);
    QPointer<MailController> controller(&mail);
    const int64_t id = JsonValues(entry).number("id");
    std::optional<QDateTime> at;
    if (action == Action::Reschedule) {
        at = co_await mail_schedule::mailSchedule(context, session.clock());
        // The time dialog can stay open for long, so the controller and the session are looked at
        // again before the request is built.
        if (!at || !controller || !account) co_return false;
    } else if (const auto question = mail_outbox_entries::confirmation(action)) {
        // With a question to ask but no callback to ask it, the action counts as declined.
        if (!confirm) co_return false;
        const bool yes = co_await confirm(question->first, question->second);
        if (!yes || !controller) co_return false;
    }
    // Here at holds a time only for Reschedule; for the other actions it is still empty.
    auto request = mail_outbox_entries::request(action, id, at);
    // The answer of the mutation is dropped, so the true below means sent and not accepted.
    co_await controller->mutateInTurn(request.path, std::move(request.mutation));
    co_return true;
}

// Each item carries its own copies of the entry and of the confirm callback, so it can be
// triggered after the caller's entry is gone.
void fillMenu(QMenu &menu, QWidget *context, Session &session, MailController &mail, const Json &entry, Confirm confirm) {
    menu.setObjectName(QStringLiteral("mailOutboxActions"));
    menu.setAccessibleName(QStringLiteral("Outbox actions"));
    QPointer<QWidget> page(context);
    QPointer<Session> account(&session);
    QPointer<MailController> controller(&mail);
    for (const Action action : mail_outbox_entries::menuActions(entry)) {
        QAction *item = menu.addAction(mail_outbox_entries::label(action, true));
        // Busy is read once, while the menu is being filled; an item does not follow the
        // controller afterwards.
        item->setEnabled(!mail.busy());
        // Using context as the receiver also drops the connection when that widget is destroyed.
        QObject::connect(item, &QAction::triggered, context, [page, account, controller, entry, action, confirm] {
            // The schedule opens only while the page is still there.
            if (!page || !account || !controller) return;
            async::spawn(run(page, *account, *controller, entry, action, confirm));
        });
    }
}

} // namespace mail_outbox_actions

namespace {

// Makes a wrapping, selectable label for text from outside. The colour is set on a copy of the
// label's palette, so its other colours stay.
QLabel *outboxLabel(QWidget *parent, const QString &text, const QColor &color) {
    auto *label = new QLabel(parent);
    mail_look::setOutsideText(label, text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A plain HLine frame is drawn in the WindowText colour, which is why the border colour goes into
// that role.
QFrame *outboxDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, mail_look::border(parent));
    line->setPalette(palette);
    return line;
}

} // namespace

OutboxReader::OutboxReader(Host host, Json entry, QWidget *parent)
    : QWidget(parent), _session(&host.session), _mail(&host.mail), _onClose(std::move(host.onClose)),
      _confirm(std::move(host.confirm)), _entry(std::move(entry)) {
    setObjectName(QStringLiteral("mailOutboxReader"));
    // A child widget leaves its background unpainted by default, so the canvas colour set below
    // needs this to show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, mail_look::canvas(this));
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _progress = new ProgressRing(28, 3, this);
    column->addWidget(_progress, 0, Qt::AlignCenter);
    // The callback can hold a bare this because the notice is a child of the reader and dies with
    // it.
    _failure = new Notice(QString(), [this] { reload(); }, std::nullopt, this);
    _failure->setObjectName(QStringLiteral("mailOutboxPreviewError"));
    column->addWidget(_failure, 0, Qt::AlignCenter);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(_scroll, 1);
    connect(_mail, &Notifier::changed, this, &OutboxReader::showBusy);
    reload();
}

OutboxReader::~OutboxReader() = default;

int64_t OutboxReader::entryId() const { return JsonValues(_entry).number("id"); }

void OutboxReader::reload() { async::spawn(load()); }

// The fetched preview is drawn again with the new entry, so no request is made. The whole content
// is rebuilt, because the set of action buttons may differ too.
void OutboxReader::setEntry(Json entry) {
    _entry = std::move(entry);
    // Still loading or failed: the preview, once there, is drawn with this entry.
    if (_preview) showPreview(*_preview);
}

// Each call takes the next generation number and an answer counts only while its number is the
// latest. If a retry starts load 2 while load 1 still waits, the answer to load 1 finds 1 against
// 2 and is dropped, whichever arrives first.
QCoro::Task<> OutboxReader::load() {
    QPointer self(this);
    QPointer<Session> session = _session;
    const uint64_t generation = ++_generation;
    // Without this, a setEntry during the fetch would draw the old preview over the progress ring.
    _preview.reset();
    _progress->show();
    _failure->setMessage(QString());
    _failure->hide();
    _scroll->hide();
    if (!session) co_return;
    try {
        const Json preview = co_await mail_outbox_entries::preview(*session, entryId());
        // The order matters: self is tested first, because _generation is a member and cannot be
        // read once the reader is gone.
        if (!self || generation != _generation) co_return;
        _preview = preview;
        showPreview(preview);
    } catch (...) {
        // A late failure is held to the same test, or it would cover the preview of a newer load.
        if (!self || generation != _generation) co_return;
        showFailure(api::errorText(std::current_exception()));
    }
}

void OutboxReader::showFailure(const QString &message) {
    _progress->hide();
    _scroll->hide();
    _failure->setMessage(message);
    _failure->show();
    // The retry button takes the focus, so the keyboard can repeat the fetch at once; a notice may
    // have no such button.
    if (_failure->retryButton()) _failure->retryButton()->setFocus();
}

void OutboxReader::showPreview(const Json &preview) {
    _progress->hide();
    _failure->hide();
    if (_content) _content->deleteLater();
    // These buttons belong to the old content. They leave the list before that content is
    // destroyed, or showBusy would touch dead widgets.
    _actions.clear();
    _content = new QWidget(_scroll);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(8);
    const theme::Theme &theme = theme::of(this);
    const QColor error = theme.color(theme.colors.error);
    const QColor muted = theme.muted();
    // Subject, addresses, body and attachments come from the preview; status, send time, last
    // error and the offered actions come from the listed entry.
    const JsonValues values(preview);
    const JsonValues listed(_entry);

    auto *top = new QHBoxLayout();
    // A subject made only of spaces is treated like an empty one.
    const QString subject = values.text("subject");
    QLabel *title = outboxLabel(_content, subject.trimmed().isEmpty() ? QStringLiteral("(No subject)") : subject,
                                    theme.color(theme.colors.onSurface));
    title->setObjectName(QStringLiteral("mailOutboxSubject"));
    QFont font = title->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    top->addWidget(title, 1);
    QPointer self(this);
    for (const auto action : mail_outbox_entries::readerActions(_entry)) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, mail_outbox_entries::label(action), _content);
        mail_look::styleTextButton(button);
        button->setObjectName(QStringLiteral("mailOutboxAction"));
        connect(button, &QAbstractButton::clicked, this, [self, action] {
            // Busy is asked again at the click itself, in addition to the disabled state that
            // showBusy sets.
            if (!self || !self->_mail || !self->_session || self->_mail->busy()) return;
            async::spawn(self->act(action));
        });
        top->addWidget(button);
        _actions << button;
    }
    auto *close = new IconButton(icons::kClose, QStringLiteral("Close"), _content);
    close->setObjectName(QStringLiteral("mailOutboxClose"));
    connect(close, &QAbstractButton::clicked, this, [self] {
        if (self && self->_onClose) self->_onClose();
    });
    top->addWidget(close);
    column->addLayout(top);

    // The status as listed, not as previewed.
    const bool failed = listed.text("status") == QLatin1String("failed");
    auto *status = new QHBoxLayout();
    auto *icon = new QLabel(_content);
    icon->setPixmap(icons::icon(failed ? icons::kErrorCircle : icons::kSend, 16, failed ? error : QColor::fromRgba(theme::kBrand))
                        .pixmap(16, 16));
    status->addWidget(icon);
    // A scheduled entry gets its send time after the status: "queued" with is_scheduled set reads
    // "queued · " and the date, otherwise "queued" alone.
    QString statusText = listed.text("status");
    if (listed.flag("is_scheduled")) statusText += QStringLiteral(" · ") + mail_date::mailDate(listed.text("send_at"));
    QLabel *statusLine = outboxLabel(_content, statusText, failed ? error : muted);
    statusLine->setObjectName(QStringLiteral("mailOutboxStatus"));
    status->addWidget(statusLine, 1);
    column->addLayout(status);
    if (const QString lastError = listed.text("last_error"); !lastError.isEmpty()) {
        QLabel *errorLine = outboxLabel(_content, lastError, error);
        errorLine->setObjectName(QStringLiteral("mailOutboxLastError"));
        column->addWidget(errorLine);
    }
    // The key serves as the label too: "cc" gives "CC: " and the addresses. A field without
    // addresses gets no line.
    for (const char *key : {"to", "cc", "bcc"}) {
        const QString addresses = mail::mailAddresses(values.value(key));
        if (addresses.isEmpty()) continue;
        QLabel *line = outboxLabel(_content, QString::fromLatin1(key).toUpper() + QStringLiteral(": ") + addresses, muted);
        line->setObjectName(QStringLiteral("mailOutboxAddresses"));
        column->addWidget(line);
    }
    column->addWidget(outboxDivider(_content));
    // The body keeps its line breaks: a label of outside text would run its lines together.
    QLabel *body = outboxLabel(_content, QString(), theme.color(theme.colors.onSurface));
    body->setText(mail_look::outsideLines(values.text("body")));
    body->setObjectName(QStringLiteral("mailOutboxBody"));
    column->addWidget(body);
    const Json attachments = values.list("attachments");
    if (!attachments.empty()) {
        column->addWidget(outboxDivider(_content));
        for (const Json &attachment : attachments) {
            const QString name = JsonValues(attachment).text("filename");
            auto *row = new QHBoxLayout();
            row->addWidget(new OrvelFileIcon(name, QString(), 22, _content));
            QLabel *file = outboxLabel(_content, name, theme.color(theme.colors.onSurface));
            file->setObjectName(QStringLiteral("mailOutboxAttachment"));
            row->addWidget(file, 1);
            column->addLayout(row);
        }
    }
    // The scroll area stretches its content to the viewport, so the spare height of a short entry
    // is collected here, below the text.
    column->addStretch(1);
    // The scroll area takes ownership of the new content and destroys the one it held.
    _scroll->setWidget(_content);
    _scroll->show();
    // New buttons start out enabled, so they are matched to the controller now and not at its next
    // change.
    showBusy();
}

QCoro::Task<> OutboxReader::act(mail_outbox_actions::Action action) {
    QPointer self(this);
    if (!_session || !_mail) co_return;
    // The entry is copied into the task here, so a setEntry during the confirmation does not alter
    // the running action.
    const bool sent = co_await mail_outbox_actions::run(this, *_session, *_mail, _entry, action, _confirm);
    // Sending now, cancelling and clearing end the entry's reading, whatever the answer.
    if (self && sent && action != mail_outbox_actions::Action::Reschedule && _onClose) _onClose();
}

// A controller that is gone counts as idle; the click handler then stops the action itself.
void OutboxReader::showBusy() {
    const bool busy = _mail && _mail->busy();
    for (OrvelButton *button : _actions) button->setEnabled(!busy);
}
