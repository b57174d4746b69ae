/*
 * Shows the mail controller's current message, or a loading, error or empty state in its place.
 * The controller's change notices call redraw, which picks showState or showMessage; both build
 * their widgets anew from the controller, so clicks change the controller or a member and let a
 * redraw follow. The exception is the web view, which showMessage keeps as long as buildBody gets
 * the same address. Image choice and opened details belong to the reader and are reset when
 * another message id arrives. Longer work such as flags, moves and downloads is started through
 * run, which reports failures.
 */
#include "features/mail/mail_reader.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/files/download_target_io.h"
#include "core/files/media_sources.h"
#include "core/mail/mail_client.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_records.h"
#include "core/mail/offline_mail_store.h"
#include "features/mail/mail_body.h"
#include "features/mail/mail_date.h"
#include "features/mail/mail_file_chip.h"
#include "features/mail/mail_look.h"
#include "features/media_viewer/media_viewer.h"
#include "ui/avatar.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <algorithm>

namespace mail_reader {

namespace {

// Fills in the default port, so an https address without a port equals one that names 443. A
// scheme other than https gets 80.
int portOf(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

// Brings the shapes of an address field to one: a list stays as it is, a single string or object
// becomes a list of one, and null, numbers and the like give an empty list.
Json entriesOf(const Json &value) {
    if (value.is_array()) return value;
    if (value.is_string() || value.is_object()) return Json::array({value});
    return Json::array();
}

} // namespace

// Resolves a body link against the workspace address and accepts it only with the same scheme,
// host and port and with a query item named signature. In other cases the result is empty, and
// buildBody shows its unavailable text instead of a web view.
std::optional<QUrl> mailBodyUri(const QString &link, const QString &base) {
    const std::optional<QUrl> resolved = api::attachmentUri(link, base);
    if (!resolved) return std::nullopt;
    const QUrl workspace(base);
    if (resolved->scheme().toLower() != workspace.scheme().toLower() ||
        resolved->host().toLower() != workspace.host().toLower() || portOf(*resolved) != portOf(workspace)) {
        return std::nullopt;
    }
    if (!QUrlQuery(*resolved).hasQueryItem(QStringLiteral("signature"))) return std::nullopt;
    return resolved;
}

QString mailDate(const QString &text) { return mail_date::mailDate(text); }

QString senderShown(const Json &message) {
    const JsonValues values(message);
    const QString name = values.text("from_name");
    // The address stands in only when the name is empty, and either one passes through outsideText
    // before it is shown.
    return mail_look::outsideText(name.isEmpty() ? values.text("from_email") : name);
}

// Lists the names for the one-line "To:" button, with the email address where an entry has no
// name. Entries that are neither strings nor objects are skipped.
QString shortRecipients(const Json &value) {
    QStringList shown;
    for (const Json &entry : entriesOf(value)) {
        if (entry.is_string()) {
            // Entries are isolated one by one, so a right-to-left name cannot reorder its
            // neighbours or the commas between them.
            shown << mail_look::isolated(json::toQString(entry.get<std::string>()));
        } else if (entry.is_object()) {
            const JsonValues values(entry);
            const QString name = values.text("name");
            shown << mail_look::isolated(name.isEmpty() ? values.text("email") : name);
        }
    }
    return shown.join(QStringLiteral(", "));
}

} // namespace mail_reader

namespace {

QLabel *plainLabel(const QString &text, const theme::TextStyle &style, QWidget *parent, bool selectable = false) {
    auto *label = new QLabel(parent);
    // The format is set before the text: by default QLabel guesses, and a subject that looks like
    // HTML would be rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(theme::font(style));
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void setMuted(QLabel *label) {
    // The colour is looked up inside the callback and not captured, so each run uses the theme of
    // that moment.
    theme::follow(label, [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme::of(label).muted());
        label->setPalette(palette);
    });
}

// Empties a layout with the layouts nested in it. takeAt hands the item to the caller, who must
// delete it; for a nested layout the item is the layout itself, so it has to be emptied first.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop because the rebuild can be started by a click on
            // one of these widgets, such as a retry button. Until then the widget is hidden, so
            // old and new parts are not seen together.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

// A layout shows what it is given only on the next turn of the event loop; the reader shows its
// new parts at once, so what it shows always matches the controller's state.
void showAll(QLayout *layout) {
    // Nested layouts need the recursion, since their widgets are not items of the outer one.
    // Children inside a shown widget appear along with it.
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        if (QWidget *widget = item->widget()) widget->show();
        if (QLayout *inner = item->layout()) showAll(inner);
    }
}

} // namespace

MailReader::MailReader(Session &session, MailController &controller, ActionCallback onAction,
                       std::function<void()> onClose, QWidget *parent, Clock &clock)
    : QWidget(parent), _session(&session), _controller(&controller), _onAction(std::move(onAction)),
      _onClose(std::move(onClose)), _clock(clock), _stack(new QStackedLayout), _statePage(new QWidget(this)),
      _messagePage(new QWidget(this)), _messageLayout(new QVBoxLayout(_messagePage)) {
    setAccessibleName(QStringLiteral("Message"));
    _desktop = theme::desktopLayout(this);
    auto *outer = new QVBoxLayout(this);
    // On the desktop a bordered card on the mail canvas; on narrow layouts the whole page.
    outer->setContentsMargins(_desktop ? QMargins(13, 13, 13, 13) : QMargins());
    // The stack was created without a parent and gets one here. Its two pages are children of the
    // reader and stay for its whole life; only their contents change.
    outer->addLayout(_stack);
    new QVBoxLayout(_statePage);
    _messageLayout->setContentsMargins(0, 0, 0, 0);
    _messageLayout->setSpacing(0);
    _stack->addWidget(_statePage);
    _stack->addWidget(_messagePage);
    // The first redraw is called by hand, since the controller may already hold a message and
    // would send no notice for it.
    connect(&controller, &Notifier::changed, this, &MailReader::redraw);
    redraw();
}

MailReader::~MailReader() = default;

// Starts a task nobody waits for. A failure is shown on the reader, and dropped if the reader is
// gone by then.
void MailReader::run(QCoro::Task<> task) {
    async::spawn(std::move(task), [self = QPointer<MailReader>(this)](std::exception_ptr failure) {
        if (self) theme::showError(self, failure);
    });
}

void MailReader::redraw() {
    if (!_controller) return;
    const std::optional<Json> &message = _controller->message();
    // A message at hand wins over loading and error: it stays on show during a reload, and an
    // error then appears as a notice in its header.
    if (!message) {
        showState();
        return;
    }
    showMessage(*message);
}

// Fills the state page for a controller without a message. Loading is tested before the error, so
// a repeated attempt shows the ring even if an error text is still set.
void MailReader::showState() {
    QLayout *layout = _statePage->layout();
    clearLayout(layout);
    const std::optional<int64_t> id = _controller->messageId();
    const auto closeRow = [this, layout, id] {
        // Without a chosen message there is nothing to close, so the row is left out.
        if (!id) return;
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *close = new IconButton(icons::kClose, QStringLiteral("Close message"), _statePage);
        close->setObjectName(QStringLiteral("mailReaderClose"));
        connect(close, &IconButton::clicked, this, [this] {
            if (_onClose) _onClose();
        });
        row->addWidget(close);
        static_cast<QVBoxLayout *>(layout)->addLayout(row);
    };
    auto *column = static_cast<QVBoxLayout *>(layout);
    if (_controller->readerLoading()) {
        closeRow();
        column->addStretch(1);
        auto *spinner = new ProgressRing(28, 2.5, _statePage);
        spinner->setAccessibleName(QStringLiteral("Loading message"));
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (!_controller->readerError().isEmpty()) {
        closeRow();
        // Stays empty when no id is known, which gives a notice without anything to reopen. With
        // an id, a record holding just that id is enough to open the message again.
        std::function<void()> retry;
        if (id) {
            retry = [this, id] {
                if (_controller) run(_controller->open(Json{{"id", *id}}));
            };
        }
        column->addWidget(new Notice(_controller->readerError(), std::move(retry), std::nullopt, _statePage));
        column->addStretch(1);
    } else {
        column->addStretch(1);
        column->addWidget(new EmptyState(QStringLiteral("Select a message"), QStringLiteral("Your email will appear here."),
                                         icons::kMail, false, nullptr, _statePage),
                          0, Qt::AlignCenter);
        column->addStretch(1);
    }
    showAll(layout);
    _stack->setCurrentWidget(_statePage);
}

void MailReader::showMessage(const Json &message) {
    // The choices belong to one message: another one starts with images hidden and details shut,
    // also where the page keeps this reader instead of making a new one.
    const int64_t id = JsonValues(message).number("id");
    if (_shownId != id) {
        _shownId = id;
        _imagesShown = false;
        _detailsOpen = false;
    }
    // Everything but a body of the same address is made anew from the controller's state.
    for (QWidget **part : {&_top, static_cast<QWidget **>(&_bodyArea), &_replyBar}) {
        // The web view _body is not among these parts; buildBody alone decides whether it stays.
        if (!*part) continue;
        // The chevron, for one, calls redraw from its own click, so the old parts leave the layout
        // and are hidden at once but destroyed only later.
        _messageLayout->removeWidget(*part);
        (*part)->hide();
        (*part)->deleteLater();
        *part = nullptr;
    }
    // The old header goes away with the old top part, so capHeader must not find it through this
    // pointer.
    _header = nullptr;
    _top = new QWidget(_messagePage);
    auto *top = new QVBoxLayout(_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(buildTitle(message));
    top->addWidget(buildHeader(message));
    if (QWidget *banner = buildBanner(message)) top->addWidget(banner);
    // _downloads is a count and not a flag: with two downloads running, the line stays until the
    // second one ends.
    if (_downloads > 0) {
        auto *bar = busyLine(_top, QStringLiteral("Downloading original email"));
        top->addWidget(bar);
    }
    // A kept web view is the only item left at this point, at index 0. Inserting the top part
    // moves it to 1, and the reply bar is appended as 2, so the order holds whether or not the
    // view is new.
    _messageLayout->insertWidget(0, _top);
    // A null result means that the web view shows the message; buildBody has then placed it in the
    // layout itself.
    _bodyArea = buildBody(message);
    if (_bodyArea) _messageLayout->insertWidget(1, _bodyArea, 1);
    _replyBar = buildReplyBar(message);
    _messageLayout->addWidget(_replyBar);
    // The header is new and has no height limit yet, and without a resize nothing else would set
    // one.
    capHeader();
    showAll(_messageLayout);
    _stack->setCurrentWidget(_messagePage);
}

QWidget *MailReader::buildTitle(const Json &message) {
    auto *row = new QWidget(_top);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 8, 4);
    const QString subject = mail_look::outsideText(JsonValues(message).text("subject"));
    const theme::Theme &look = theme::of(this);
    auto *title = plainLabel(subject.isEmpty() ? QStringLiteral("(No subject)") : subject,
                             look.text.titleLarge.withSize(_desktop ? 19 : 20).withWeight(600), row, true);
    title->setAccessibleName(title->text());
    layout->addWidget(title, 1);
    // On narrow layouts the title row has no close button, unlike the rows that showState builds.
    if (_desktop) {
        auto *close = new IconButton(icons::kClose, QStringLiteral("Close message"), row);
        close->setObjectName(QStringLiteral("mailReaderClose"));
        connect(close, &IconButton::clicked, this, [this] {
            if (_onClose) _onClose();
        });
        layout->addWidget(close, 0, Qt::AlignTop);
    }
    return row;
}

// Builds sender, recipients, date, star, menu, optional details and attachment chips inside a
// scroll area, so a long list scrolls instead of pushing the body out. Busy is read once here; the
// redraw on the controller's next change brings the buttons up to date.
QWidget *MailReader::buildHeader(const Json &message) {
    const JsonValues values(message);
    const theme::Theme &look = theme::of(this);
    const bool busy = _controller->busy();
    const int64_t id = values.number("id");
    _header = new QScrollArea(_top);
    _header->setWidgetResizable(true);
    _header->setFrameShape(QFrame::NoFrame);
    // The same 70 is the lower bound in capHeader, so the maximum height cannot fall below the
    // minimum.
    _header->setMinimumHeight(70);
    // The header lies on the reader's card, not on a field of its own.
    QPalette clear = _header->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    _header->setPalette(clear);
    _header->viewport()->setPalette(clear);
    _header->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(_header);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 8, 8);
    column->setSpacing(6);

    auto *row = new QHBoxLayout;
    const QString sender = mail_reader::senderShown(message);
    row->addWidget(new OrvelAvatar(sender, QString(), {.size = 34}, content), 0, Qt::AlignTop);
    auto *who = new QVBoxLayout;
    who->setSpacing(0);
    auto *senderLabel = plainLabel(sender, look.text.bodyMedium.withWeight(600), content, true);
    senderLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    who->addWidget(senderLabel);
    auto *recipients = new QHBoxLayout;
    recipients->setSpacing(0);
    auto *toLine = new OrvelButton(OrvelButton::Kind::Text,
                                   QStringLiteral("To: ") + mail_reader::shortRecipients(values.value("to_addresses")), content);
    toLine->setElide(true);
    toLine->setAccessibleName(QStringLiteral("Recipients"));
    mail_look::styleTextButton(toLine);
    toLine->setPadding(QMarginsF(0, 0, 4, 0));
    connect(toLine, &OrvelButton::clicked, this, &MailReader::toggleDetails);
    recipients->addWidget(toLine);
    auto *chevron = new IconButton(_detailsOpen ? icons::kChevronUp : icons::kChevronDown,
                                   QStringLiteral("Message details"), content);
    chevron->setIconSize(16);
    connect(chevron, &IconButton::clicked, this, &MailReader::toggleDetails);
    recipients->addWidget(chevron);
    recipients->addStretch(1);
    who->addLayout(recipients);
    row->addLayout(who, 1);
    auto *date = plainLabel(mail_reader::mailDate(values.text("date")), look.text.bodySmall, content);
    date->setWordWrap(false);
    setMuted(date);
    row->addWidget(date, 0, Qt::AlignTop);
    const bool flagged = values.flag("is_flagged");
    auto *star = new IconButton(flagged ? icons::kStarFilled : icons::kStar,
                                flagged ? QStringLiteral("Unstar") : QStringLiteral("Star"), content);
    if (flagged) star->setColor(QColor(0xF5, 0x9E, 0x0B));
    star->setEnabled(!busy);
    // The click asks for the opposite of the star as drawn: a filled star sends flagged = false,
    // even if the controller's record has changed in between.
    connect(star, &IconButton::clicked, this, [this, id, flagged] {
        if (_controller) run(_controller->flags({id}, {.flagged = !flagged}));
    });
    row->addWidget(star, 0, Qt::AlignTop);
    auto *more = new IconButton(icons::kMore, QStringLiteral("Message actions"), content);
    more->setEnabled(!busy);
    // The menu is a child of its button, so the redraw that replaces the header takes it away too.
    _menu = new QMenu(more);
    _menu->setAccessibleName(QStringLiteral("Message actions"));
    // The key goes into the action's data, which lets an item be told apart without its visible
    // label.
    const auto entry = [this](const QString &label, const QString &key, std::function<void()> action) {
        QAction *item = _menu->addAction(label);
        item->setData(key);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    // Returns the handler for one bucket, with the message id and the bucket copied into it. The
    // automatic choice passes null as the bucket.
    const auto pin = [this, id](Json bucket) {
        return [this, id, bucket] {
            if (_controller) {
                // mutate gives a Task<bool> while run wants one without a result, so a small
                // coroutine awaits it and drops the answer. The task is a parameter and not a
                // capture: parameters move into the coroutine's frame, whereas captures would die
                // with the temporary lambda.
                run([](QCoro::Task<bool> pinning) -> QCoro::Task<> { co_await std::move(pinning); }(
                    _controller->mutate(QStringLiteral("messages/pin-sender"),
                                        {.body = Json{{"message_id", id}, {"bucket", bucket}}})));
            }
        };
    };
    entry(QStringLiteral("Mark unread"), QStringLiteral("unread"), [this, id] {
        if (_controller) run(_controller->flags({id}, {.seen = false}));
    });
    entry(QStringLiteral("Archive"), QStringLiteral("archive"), [this, id] {
        if (_controller) run(_controller->moveRole({id}, QStringLiteral("archive")));
    });
    entry(QStringLiteral("Move to Trash"), QStringLiteral("trash"), [this, id] {
        if (_controller) run(_controller->moveRole({id}, QStringLiteral("trash")));
    });
    entry(QStringLiteral("Always put sender in Focused"), QStringLiteral("focused"), pin("focused"));
    entry(QStringLiteral("Always put sender in Other"), QStringLiteral("other"), pin("other"));
    entry(QStringLiteral("Classify sender automatically"), QStringLiteral("auto"), pin(nullptr));
    // The handler keeps its own copy of the message, so the download does not depend on what the
    // controller holds later.
    entry(QStringLiteral("Download original email"), QStringLiteral("raw"), [this, message] { run(download(message)); });
    connect(more, &IconButton::clicked, this, [this, more] {
        // popup returns at once. exec would wait in a nested event loop, during which a redraw
        // could schedule this very button for deletion.
        if (_menu) _menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    row->addWidget(more, 0, Qt::AlignTop);
    column->addLayout(row);

    // The details give the addresses in full where the row above has the short form. Cc gets a
    // line only if it has content; From, To and Mailbox are listed in any case.
    if (_detailsOpen) {
        const auto detail = [&](const QString &text) {
            auto *line = plainLabel(text, look.text.bodySmall, content, true);
            column->addWidget(line);
        };
        detail(QStringLiteral("From: ") + mail_look::isolated(values.text("from_email")));
        detail(QStringLiteral("To: ") + mail_look::outsideText(mail::mailAddresses(values.value("to_addresses"))));
        const QString cc = mail_look::outsideText(mail::mailAddresses(values.value("cc_addresses")));
        if (!cc.isEmpty()) detail(QStringLiteral("Cc: ") + cc);
        const Json mailbox = _controller->mailbox(values.number("mailbox_id"));
        detail(QStringLiteral("Mailbox: ") + mail_look::isolated(JsonValues(mailbox).text("address")));
    }

    const Json attachments = values.list("attachments");
    if (!attachments.empty()) {
        auto *chips = new QVBoxLayout;
        chips->setSpacing(6);
        for (const Json &attachment : attachments) {
            const JsonValues file(attachment);
            const QString name = attachment.contains("filename") && !attachment["filename"].is_null()
                                     ? file.text("filename")
                                     : QStringLiteral("Attachment");
            const Json preview = media_viewer::mailPreviewFile(message, attachment);
            auto *chip = new MailFileChip(name, file.number("size"), [this, preview] {
                if (_session) run(media_viewer::openMedia(this, *_session, preview));
            });
            chips->addWidget(chip, 0, Qt::AlignLeft);
        }
        column->addLayout(chips);
    }
    // Reached when an error comes up while a message is on show. The notice has no retry action,
    // as its callback is empty.
    if (!_controller->readerError().isEmpty()) {
        column->addWidget(new Notice(_controller->readerError(), {}, std::nullopt, content));
    }
    column->addStretch(1);
    _header->setWidget(content);
    return _header;
}

// Returns null, meaning no banner, for an offline copy, which is drawn as text, and for a message
// with no blocked images.
QWidget *MailReader::buildBanner(const Json &message) {
    const JsonValues values(message);
    if (_controller->readerOffline() || values.number("blocked_images") <= 0) return nullptr;
    auto *banner = new QWidget(_top);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 4, 8, 4);
    auto *text = plainLabel(_imagesShown ? QStringLiteral("External images shown") : QStringLiteral("External images are hidden"),
                            theme::of(this).text.bodySmall, banner);
    row->addWidget(text, 1);
    auto *button = new OrvelButton(OrvelButton::Kind::Text,
                                   _imagesShown ? QStringLiteral("Hide images") : QStringLiteral("Load images"), banner);
    mail_look::styleTextButton(button);
    // A second switch cannot be started from here while the first one is still reloading the
    // message.
    button->setEnabled(!_controller->readerLoading());
    connect(button, &OrvelButton::clicked, this, [this, message] { run(toggleImages(message)); });
    row->addWidget(button);
    return banner;
}

// Chooses between three bodies: the saved text when offline, an unavailable notice with a retry
// button, or the web view. The first two are returned for showMessage to place and remove the web
// view; the third is placed here and gives null.
QWidget *MailReader::buildBody(const Json &message) {
    const JsonValues values(message);
    const theme::Theme &look = theme::of(this);
    if (_controller->readerOffline()) {
        delete _body;
        auto *area = new QWidget(_messagePage);
        auto *column = new QVBoxLayout(area);
        column->setContentsMargins(16, 8, 16, 8);
        auto *saved = plainLabel(QStringLiteral("Saved on this device · ") + mail_reader::mailDate(values.text("_saved_at")),
                                 look.text.bodySmall, area);
        setMuted(saved);
        column->addWidget(saved);
        // The key decides, not the text: an empty saved body shows an empty field, while a record
        // without the key explains that nothing was saved.
        if (message.contains("body_text")) {
            auto *text = new QPlainTextEdit(area);
            text->setReadOnly(true);
            text->setPlainText(values.text("body_text"));
            text->setFrameShape(QFrame::NoFrame);
            text->setAccessibleName(QStringLiteral("Message text"));
            column->addWidget(text, 1);
        } else {
            column->addWidget(plainLabel(QStringLiteral("This message’s content has not been saved yet. Open it online to "
                                                        "make it available offline."),
                                         look.text.bodyMedium, area));
            column->addStretch(1);
        }
        return area;
    }
    // While the images switch reloads this message, its fresh record is drawn with the new choice
    // at once, so no web view is made for the old one.
    const bool images = _switching && _switching->first == values.number("id") ? _switching->second : _imagesShown;
    // The record carries two addresses, with and without external images, so switching images
    // means loading another address.
    const QString link = values.text(images ? "body_url_with_images" : "body_url");
    // Without a session there is no workspace address to compare with, so the body counts as
    // unavailable.
    const std::optional<QUrl> address =
        _session ? mail_reader::mailBodyUri(link, workspace_address::of(*_session)) : std::optional<QUrl>();
    const bool failed = message.contains("body_error") && !message["body_error"].is_null();
    if (!address || failed) {
        delete _body;
        auto *area = new QWidget(_messagePage);
        auto *column = new QVBoxLayout(area);
        column->addStretch(1);
        auto *text = plainLabel(QString::fromLatin1(mail_reader::kUnavailable), look.text.bodyMedium, area);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto *retry = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Retry loading"), area);
        // Retry passes the whole record to open, unlike the retry in showState, which has just an
        // id.
        connect(retry, &OrvelButton::clicked, this, [this, message] {
            if (_controller) run(_controller->open(message));
        });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
        return area;
    }
    // The web view is kept while the address text stays the same.
    if (!_body || _body->url().toString() != address->toString()) {
        // The whole address is compared, query included, so a changed signature also makes a new
        // view. Redraws for the star or the details leave the address alone and do not reload the
        // page.
        delete _body;
        _body = new MailBody(*address, images, _clock, _messagePage);
        _body->setAccessibleName(QStringLiteral("Message body"));
        _messageLayout->insertWidget(1, _body, 1);
    }
    return nullptr;
}

// The mailbox of the message decides: with can_send it gets three buttons that pass "reply",
// "reply_all" or "forward" to the action callback, otherwise a line saying that it is read-only.
QWidget *MailReader::buildReplyBar(const Json &message) {
    auto *bar = new QWidget(_messagePage);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *rule = new QWidget(bar);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    theme::follow(rule, [rule] {
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, mail_look::border(rule));
        rule->setPalette(palette);
    });
    column->addWidget(rule);
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    row->setContentsMargins(12, 8, 12, 8);
    const Json mailbox = _controller->mailbox(JsonValues(message).number("mailbox_id"));
    if (JsonValues(mailbox).flag("can_send")) {
        const std::pair<const char *, const char *> actions[] = {
            {"Reply", "reply"}, {"Reply all", "reply_all"}, {"Forward", "forward"}};
        for (const auto &[label, key] : actions) {
            auto *button = new OrvelButton(OrvelButton::Kind::Outlined, QString::fromLatin1(label), bar);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            connect(button, &OrvelButton::clicked, this, [this, action = QString::fromLatin1(key)] {
                if (_onAction) _onAction(action);
            });
            row->addWidget(button, 1);
        }
    } else {
        auto *text = plainLabel(QStringLiteral("This mailbox is read-only."), theme::of(this).text.bodySmall, bar);
        setMuted(text);
        row->addWidget(text);
    }
    return bar;
}

// The choice lives in the reader and not in the controller, so no change notice comes and the
// redraw is called directly.
void MailReader::toggleDetails() {
    _detailsOpen = !_detailsOpen;
    redraw();
}

// Reloads the message and takes over the new image choice only if that worked. For message 42 with
// images hidden, _switching becomes (42, true), redraws during the reload use the address with
// images, and _imagesShown turns true at the end.
QCoro::Task<> MailReader::toggleImages(Json message) {
    const bool choice = !_imagesShown;
    const int64_t id = JsonValues(message).number("id");
    QPointer self(this);
    QPointer<MailController> controller = _controller;
    if (!controller) co_return;
    // Set before open, because redraws during the reload already read it. _imagesShown keeps the
    // old choice for the case that the reload fails.
    _switching = std::pair(id, choice);
    co_await controller->open(std::move(message));
    if (!self) co_return;
    // Cleared before either redraw below, so from here on _imagesShown alone decides which address
    // is used.
    self->_switching.reset();
    // Only when this reader still shows the same message: a failed reload or another message
    // opened meanwhile changes nothing.
    if (!controller || !controller->message() || JsonValues(*controller->message()).number("id") != id) {
        self->redraw();
        co_return;
    }
    self->_imagesShown = choice;
    self->redraw();
}

// Fetches the original message, keeps a copy in the offline store and saves it as a file. If the
// server cannot be reached, the stored copy is used instead. Self and session are tested after the
// waits, as both may disappear during them.
QCoro::Task<> MailReader::download(Json message) {
    const JsonValues values(message);
    const int64_t id = values.number("id");
    const int64_t mailboxId = values.number("mailbox_id");
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    ++_downloads;
    redraw();
    // Failures are carried in a variable because C++ does not allow co_await inside a catch block;
    // the fallback and the clean-up below both have to wait for something.
    std::exception_ptr failure;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await mail::mailBytes(*session, id);
        // The session may have been closed while the bytes were on their way, and then nothing is
        // stored for it.
        if (session && !session->isClosed()) {
            if (OfflineMailStore *offline = OfflineMailStore::of(*session)) {
                try {
                    co_await offline->saveAttachment(id, mailboxId, QString(), *bytes);
                } catch (...) {
                    // The copy on the device is a convenience; the download itself succeeded.
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only an unreachable server leads to the stored copy. An error the server itself answered
    // with stays in failure, and the save step is skipped.
    if (failure && mail::isUnreachable(failure)) {
        OfflineMailStore *offline = session ? OfflineMailStore::of(*session) : nullptr;
        std::optional<QByteArray> saved;
        if (offline) {
            try {
                // An error while reading the store is swallowed and leaves saved empty, the same
                // as having no copy.
                saved = co_await offline->attachment(id, QString());
            } catch (...) {
            }
        }
        if (saved) {
            // Clearing the failure lets the save step below run as if the download had worked.
            bytes = std::move(saved);
            failure = nullptr;
        } else {
            // Replaces the connection error, so the user reads that no copy is kept on this
            // device.
            failure = std::make_exception_ptr(FormatException(QString::fromLatin1(mail_reader::kNotSaved)));
        }
    }
    // Any other failure is reported as it happened.
    if (!failure && self) {
        try {
            auto target = co_await download_target_io::createDownloadTarget();
            // Kept apart from failure so that dispose runs after a failed write or save as well as
            // after a good one; only then is the error thrown on to the outer handler.
            std::exception_ptr saveFailure;
            try {
                // bytes has a value whenever failure is null: it came either from the server or
                // from the store.
                co_await target->write(*bytes);
                // Message 42 is offered as message-42.eml.
                co_await target->save(QStringLiteral("message-%1.eml").arg(id), QStringLiteral("message/rfc822"));
            } catch (...) {
                saveFailure = std::current_exception();
            }
            co_await target->dispose();
            if (saveFailure) std::rethrow_exception(saveFailure);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) co_return;
    if (failure) theme::showError(self, failure);
    // Success and failure both reach this line, which balances the increment at the start; the
    // redraw then removes the progress line once the count is 0.
    --self->_downloads;
    self->redraw();
}

// Limits the header to 46 percent of the reader, but not below 70. A height of 810 gives 372, and
// a height of 100 would give 46 and so becomes 70.
void MailReader::capHeader() {
    if (_header) _header->setMaximumHeight(std::max(70, static_cast<int>(height() * 0.46)));
}

void MailReader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The limit depends on the reader's height, so it is worked out again at each resize.
    capHeader();
}

void MailReader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    // The narrow layout has no card or canvas, so one fill covers the whole widget.
    if (!_desktop) {
        painter.fillRect(rect(), QColor::fromRgba(look.colors.surface));
        return;
    }
    painter.fillRect(rect(), mail_look::canvas(this));
    painter.setPen(QPen(mail_look::border(this), 1));
    painter.setBrush(QColor::fromRgba(look.colors.surface));
    // A pen 1 wide centred on 12.5 covers the pixels from 12 to 13, so the border is sharp and
    // ends just where the layout's margin of 13 begins.
    painter.drawRoundedRect(QRectF(rect()).adjusted(12.5, 12.5, -12.5, -12.5), 5, 5);
}
