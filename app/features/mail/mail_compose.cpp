/*
 * Builds the mail composer and runs its autosave, recipient suggestions, attachments, quoted
 * message and sending. The widgets hold what is being typed and a MailComposition holds the draft:
 * saveLocal() carries changes from the first to the second, and refresh() shows the composition's
 * state in the widgets whenever it signals a change. saveLocal() does nothing until load() has
 * filled the form and set _ready, and locked() holds back edits while a load, send or upload runs.
 * The long operations are coroutines that may outlive the composer, so they keep QPointers and
 * test them after an await.
 */
#include "features/mail/mail_compose.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/base/worker_task.h"
#include "core/mail/mail_compose_api.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_quote.h"
#include "core/mail/mail_records.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/html_to_delta_later.h"
#include "features/mail/mail_compose_intake.h"
#include "features/mail/mail_contact_suggestions.h"
#include "features/mail/mail_file_chip.h"
#include "features/mail/mail_look.h"
#include "features/mail/mail_schedule.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/rich_text_editor.h"
#include "ui/rich_text_embed.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// onTitle gets this text for a blank subject in a reply or forward too, although title() shows
// other words there.
const QString kNewMessage = QStringLiteral("New message");

// Blocks of a mail body read from HTML.
html_delta::Options bodyHtmlOptions() {
    // Used by load() for the body and by editQuote() for the quote, so both are split into blocks
    // by the same tags.
    html_delta::Options options;
    options.blockElements = {QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"),
                             QStringLiteral("h3"), QStringLiteral("h4"),  QStringLiteral("h5"), QStringLiteral("h6"),
                             QStringLiteral("ul"), QStringLiteral("ol"),  QStringLiteral("li"), QStringLiteral("blockquote"),
                             QStringLiteral("pre"), QStringLiteral("table")};
    return options;
}

// A recipient field's text from a draft's "to", "cc" or "bcc": a device draft keeps the text as
// typed, a server draft keeps address values (texts, or maps with "email" and an optional "name"),
// alone or in a list, which read as "Name <email>" or the bare address.
QString addressField(const Json &value) {
    if (value.is_array() || value.is_object()) return mail::mailAddresses(value);
    if (value.is_null()) return QString();
    return json::toQString(json::textForm(value));
}

// Cuts whitespace at the end only: "  Hi \n" becomes "  Hi", keeping the indent. Text of nothing
// but whitespace comes out empty, which saveQuote() uses to recognise an emptied quote.
QString trimmedEnd(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

// In a delta, text is inserted as a string and an embed as an object. saveQuote() asks this
// because a quote made of images alone can have no text and still must be kept.
bool holdsEmbed(const Json &delta) {
    for (const Json &op : delta) {
        if (op.is_object() && op.contains("insert") && op["insert"].is_object()) return true;
    }
    return false;
}

// A plain frame line is drawn in the palette's WindowText colour, so that role carries the border
// colour. The palette is copied from the line first, which leaves its other roles as they were.
QFrame *divider(QWidget *parent, QFrame::Shape shape = QFrame::HLine) {
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    theme::follow(line, [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, mail_look::border(line));
        line->setPalette(palette);
    });
    return line;
}

// Changes one role of the label's own palette inside the follow callback, so the muted colour is
// looked up from the theme at each call and not fixed when the label is made.
void mute(QLabel *label) {
    theme::follow(label, [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme::of(label).muted());
        label->setPalette(palette);
    });
}

// The composer's overlay while files are dragged over it: no pointer events of its own.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        auto *icon = new IconView(icons::kAttach, 28, std::nullopt, this);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = new QLabel(QStringLiteral("Drop files to attach to this message"), this);
        text->setObjectName(QStringLiteral("mailComposeDropText"));
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const theme::Theme &look = theme::of(this);
        QColor surface = look.color(look.colors.surface);
        // Slightly less than opaque, so the form still shows faintly behind the text.
        surface.setAlphaF(0.94);
        painter.fillRect(rect(), surface);
        painter.setPen(QPen(look.color(look.colors.primary), 2));
        // The 2 px pen is centred on its path, so the rectangle is drawn 1 px inside each edge. In
        // a widget 400 px wide the path runs from 1 to 399 and the stroke covers 0 to 400; drawn
        // on the edge itself, half of it would be clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

// The order of construction matters. The composition exists before any widget that reads it, and
// the signals are connected after the build methods have made the editors and fields they name.
// The first refresh() needs all of these widgets, so it comes near the end, followed by load().
MailCompose::MailCompose(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _options(std::move(options)) {
    setObjectName(QStringLiteral("mailCompose"));
    setAcceptDrops(true);
    Json initial = api::object(_options.initial);
    // An id given in the options replaces one already present in the initial map.
    if (!_options.localId.isEmpty()) initial["local_id"] = json::fromQString(_options.localId);
    // Parentless: a send or an upload that outlives the composer keeps it (see the destructor).
    _model = new MailComposition(session, initial);
    // The field, query and generation are read when the timer fires, not when it is armed.
    // suggest() is the one place that triggers the timer, and it sets _suggestField first, so the
    // optional holds a value here.
    _suggestTimer = new async::Debouncer(
        250ms, [this] { async::spawn(lookUp(*_suggestField, _suggestQuery, _suggestGeneration)); }, this,
        session.clock());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBar());
    _stack = new QStackedWidget(this);
    auto *progress = new QProgressBar(_stack);
    // A range of 0 to 0 makes Qt show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    progress->setAccessibleName(QStringLiteral("Loading"));
    auto *loadingPage = new QWidget(_stack);
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The order of the pages is fixed: refresh() selects the loading page as index 0 and the
    // content as index 1.
    _stack->addWidget(loadingPage);
    auto *content = new QWidget(_stack);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    contentColumn->addWidget(buildForm(), 1);

    _uploadCard = new OrvelUploadProgress({}, content);
    _uploadCard->setObjectName(QStringLiteral("mailComposeUpload"));
    _uploadCard->setMaximumHeight(130);
    _uploadCard->hide();
    contentColumn->addWidget(_uploadCard);

    // The strip also appears without an error text when the outcome of a send is uncertain,
    // because the two buttons below are needed then.
    _noticeStrip = new QWidget(content);
    _noticeStrip->setMaximumHeight(170);
    auto *noticeColumn = new QVBoxLayout(_noticeStrip);
    noticeColumn->setContentsMargins(12, 4, 12, 4);
    _notice = new Notice(QString(), {}, std::nullopt, _noticeStrip);
    _notice->setObjectName(QStringLiteral("mailComposeNotice"));
    noticeColumn->addWidget(_notice);
    auto *uncertainRow = new QHBoxLayout();
    _checkOutbox = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Check Outbox"), _noticeStrip);
    _allowSend = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Allow another send after checking"), _noticeStrip);
    uncertainRow->addWidget(_checkOutbox);
    uncertainRow->addWidget(_allowSend);
    uncertainRow->addStretch(1);
    noticeColumn->addLayout(uncertainRow);
    // The same result that send() gives when the server's answer carries no message id.
    connect(_checkOutbox, &QAbstractButton::clicked, this, [this] { async::spawn(close(QStringLiteral("outbox"))); });
    connect(_allowSend, &QAbstractButton::clicked, this, [this] { async::spawn(confirmAnotherSend()); });
    contentColumn->addWidget(_noticeStrip);

    _scheduleRow = new QWidget(content);
    auto *scheduleLayout = new QHBoxLayout(_scheduleRow);
    scheduleLayout->setContentsMargins(12, 2, 12, 2);
    scheduleLayout->addWidget(new IconView(icons::kSchedule, 16, std::nullopt, _scheduleRow));
    _scheduleText = new QLabel(_scheduleRow);
    _scheduleText->setObjectName(QStringLiteral("mailComposeScheduled"));
    scheduleLayout->addWidget(_scheduleText, 1);
    _clearSchedule = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Clear"), _scheduleRow);
    _clearSchedule->setAccessibleName(QStringLiteral("Clear scheduled time"));
    connect(_clearSchedule, &QAbstractButton::clicked, this, [this] { setScheduledAt(std::nullopt); });
    scheduleLayout->addWidget(_clearSchedule);
    contentColumn->addWidget(_scheduleRow);
    contentColumn->addWidget(buildBottomBar());
    _stack->addWidget(content);
    column->addWidget(_stack, 1);

    _dropOverlay = new DropOverlay(this);
    _dropOverlay->setObjectName(QStringLiteral("mailComposeDropOverlay"));

    connect(_model, &Notifier::changed, this, &MailCompose::refresh);
    // Remembers which of the two editors was focused last. Focus moving to a toolbar button or the
    // subject leaves the flag alone, so activeEditor() still finds the text the user was working
    // on. The signal covers the whole application, which is also how the suggestions notice that
    // their field was left.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && (now == _editor || _editor->isAncestorOf(now))) _quoteFocusedLast = false;
        if (now && (now == _quotedEditor || _quotedEditor->isAncestorOf(now))) _quoteFocusedLast = true;
        recipientFocusChanged();
    });
    // These fields also need a refresh, since on the desktop the title bar follows the subject.
    // The body's own signal below saves without this extra call.
    for (OrvelInput *field : {_to, _cc, _bcc, _subject}) {
        connect(field, &OrvelInput::textChanged, this, [this] {
            saveLocal();
            refresh();
        });
    }
    // Typing in the body leaves its HTML to convertBody(), so a keystroke does not wait for a long
    // body to be converted.
    connect(_editor, &RichTextEditor::deltaChanged, this, [this] { saveLocal(Html::Later); });
    connect(_editor, &QTextEdit::cursorPositionChanged, this, &MailCompose::refreshToolbar);
    connect(_quotedEditor, &RichTextEditor::deltaChanged, this, &MailCompose::saveQuote);
    connect(_quotedEditor, &QTextEdit::cursorPositionChanged, this, &MailCompose::refreshToolbar);

    // Qt treats Return and the keypad's Enter as different keys, so each modifier is listed with
    // both.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                     QKeySequence(Qt::META | Qt::Key_Return), QKeySequence(Qt::META | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on the composer or any widget inside it, and not from
        // elsewhere in the same window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, [this] { async::spawn(send()); });
    }

    // The usual formatting keys, in the editor that has the focus.
    const std::pair<QKeySequence::StandardKey, std::string> formattingKeys[] = {
        {QKeySequence::Bold, delta::kBold}, {QKeySequence::Italic, delta::kItalic}, {QKeySequence::Underline, delta::kUnderline}};
    // Each shortcut belongs to one editor and fires only while that editor itself has the focus.
    // The focus handler above has by then set _quoteFocusedLast, so format() reaches the same
    // editor through activeEditor().
    for (RichTextEditor *editor : {_editor, _quotedEditor}) {
        for (const auto &[keys, attribute] : formattingKeys) {
            auto *shortcut = new QShortcut(QKeySequence(keys), editor);
            shortcut->setContext(Qt::WidgetShortcut);
            // The attribute name is copied into the lambda: formattingKeys is local to the
            // constructor, and the shortcut fires long after it is gone.
            connect(shortcut, &QShortcut::activated, this, [this, attribute = attribute] { format(attribute, true); });
        }
    }

    refresh();
    // A QCoro task runs at once up to its first suspension, so for a draft that needs no waiting
    // much of the form may be filled before the constructor returns. Everything load() touches
    // must therefore exist by now.
    async::spawn(load());
}

// The composition has no parent, so this destructor decides its fate: deleted here when idle, or
// marked as orphaned and left to the coroutine that is still using it.
MailCompose::~MailCompose() {
    _suggestTimer->cancel();
    ++_suggestGeneration;
    // Child widgets are destroyed after this body has run and can move the focus as they go.
    // Without these two disconnects such signals would reach refresh() or the focus lambda when
    // the members they use are already gone.
    disconnect(_model, nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    if (_model->sending() || _attaching) {
        // The send or upload goes on and records its outcome in the device draft; the coroutine
        // that awaits it deletes the composition when it ends.
        _model->setProperty("orphaned", true);
        return;
    }
    _model->dispose();
    delete _model;
}

namespace {

// A composition whose composer is gone: deleted once its last operation has ended.
void releaseOrphan(const QPointer<MailComposition> &model) {
    // Called by a send, save or publish that finds its composer gone after the await. Without the
    // "orphaned" mark the composition was already deleted by the destructor, and the pointer is
    // null. While another operation is still sending, the delete is left to that one.
    // deleteLater() waits for the event loop, because the caller may still be unwinding from the
    // composition's own code.
    if (model && model->property("orphaned").toBool() && !model->sending()) model->deleteLater();
}

} // namespace

// ---- Building -------------------------------------------------------------------------------

QWidget *MailCompose::buildTitleBar() {
    // Read once, when the bar is built: height, colours and the order of the buttons follow from
    // it. The close button goes to the left in the mobile layout, and on the desktop to the far
    // right after Minimize and Expand, which appear only when their callbacks were given.
    const bool desktop = theme::desktopLayout(this);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mailComposeTitleBar"));
    bar->setFixedHeight(desktop ? 40 : 52);
    bar->setAutoFillBackground(true);
    theme::follow(bar, [bar, desktop] {
        QPalette palette = bar->palette();
        const theme::Theme &look = theme::of(bar);
        palette.setColor(QPalette::Window, desktop ? mail_look::canvas(bar) : look.color(look.colors.surface));
        bar->setPalette(palette);
    });
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 6, 0);
    _closeButton = new IconButton(icons::kClose, QStringLiteral("Close composer"), bar);
    connect(_closeButton, &QAbstractButton::clicked, this, [this] { async::spawn(close()); });
    if (!desktop) row->addWidget(_closeButton);
    _titleLabel = new QLabel(bar);
    _titleLabel->setObjectName(QStringLiteral("mailComposeTitle"));
    QFont font = _titleLabel->font();
    font.setWeight(QFont::DemiBold);
    _titleLabel->setFont(font);
    // The title can be a subject taken from someone else's mail. As plain text, tags in it are
    // shown and not interpreted.
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setMinimumWidth(40);
    // With the width hint ignored, a long subject is cut at the label's edge and does not widen
    // the composer; 40 px is the least it keeps.
    _titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_titleLabel, 1);
    if (desktop) {
        if (_options.onMinimize) {
            auto *minimize = new IconButton(icons::kMinimize, QStringLiteral("Minimize composer"), bar);
            connect(minimize, &QAbstractButton::clicked, this, [this] { _options.onMinimize(); });
            row->addWidget(minimize);
        }
        if (_options.onExpand) {
            auto *expand = new IconButton(icons::kMaximize, QStringLiteral("Expand composer"), bar);
            connect(expand, &QAbstractButton::clicked, this, [this] { _options.onExpand(); });
            row->addWidget(expand);
        }
        row->addWidget(_closeButton);
    }
    auto *wrapper = new QWidget(this);
    auto *column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(divider(wrapper));
    return wrapper;
}

// Puts a caption, an input and an optional trailing widget on one line with a divider below. The
// caption's fixed 64 px matches the From row, which is built separately, so the inputs line up. A
// null trailing widget is left out.
QWidget *MailCompose::lineRow(const QString &label, OrvelInput *input, QWidget *trailing) {
    auto *row = new QWidget(this);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QHBoxLayout();
    line->setContentsMargins(12, 0, 8, 0);
    auto *name = new QLabel(label, row);
    name->setFixedWidth(64);
    mute(name);
    line->addWidget(name);
    line->addWidget(input, 1);
    if (trailing) line->addWidget(trailing);
    column->addLayout(line);
    column->addWidget(divider(row));
    return row;
}

RichTextEditor *MailCompose::makeEditor(const QString &placeholder) {
    auto *editor = new RichTextEditor(this);
    editor->setPlaceholderText(placeholder);
    editor->setFrameShape(QFrame::NoFrame);
    // Embeds are drawn as a short text label in both editors. What is stored is still the embed in
    // the delta, not the label.
    editor->setEmbedBuilder(std::make_shared<LabelEmbedBuilder>([](const Json &) { return QStringLiteral("[Inline image]"); }));
    // Offers the clipboard to pasteAttachments() first; its result says whether files were taken
    // from it.
    editor->setPasteHook([this] { return pasteAttachments(); });
    return editor;
}

QWidget *MailCompose::buildForm() {
    const bool desktop = theme::desktopLayout(this);
    const qreal fontSize = desktop ? 13 : 14;
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(_scroll);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _from = new OrvelSelect({.onChanged = [this](const QVariant &value) {
                                 if (locked()) return;
                                 // The sender goes straight to the composition because saveLocal()
                                 // does not compare or write mailbox_id. The refresh that follows
                                 // is needed since the signature, the attach button and the
                                 // permission to send all depend on the chosen mailbox.
                                 Json change{{"mailbox_id", value.toLongLong()}};
                                 async::spawn(_model->update(std::move(change)));
                                 refresh();
                             },
                             .label = QStringLiteral("From"),
                             .hint = QStringLiteral("Search options")},
                            form);
    _from->setObjectName(QStringLiteral("mailComposeFrom"));
    QList<SelectItem> items;
    for (const Json &mailbox : api::rows(_options.mailboxes)) {
        const JsonValues values(mailbox);
        items.push_back({QVariant::fromValue(qlonglong(values.number("id"))), mail_look::outsideText(values.text("address")), values.flag("can_send")});
    }
    _from->setItems(items);
    auto *fromRow = new QWidget(form);
    auto *fromColumn = new QVBoxLayout(fromRow);
    fromColumn->setContentsMargins(0, 0, 0, 0);
    fromColumn->setSpacing(0);
    auto *fromLine = new QHBoxLayout();
    fromLine->setContentsMargins(12, 2, 8, 2);
    auto *fromLabel = new QLabel(QStringLiteral("From"), fromRow);
    fromLabel->setFixedWidth(64);
    mute(fromLabel);
    fromLine->addWidget(fromLabel);
    fromLine->addWidget(_from, 1);
    fromColumn->addLayout(fromLine);
    fromColumn->addWidget(divider(fromRow));
    column->addWidget(fromRow);

    // The three recipient inputs differ in label, hint and the Field their typing is reported
    // under. Their own label is hidden because lineRow() shows a caption beside them.
    const auto recipient = [this, fontSize, form](const QString &label, const QString &hint, Field field) {
        auto *input = new OrvelInput({.label = label, .hint = hint, .bare = true, .showLabel = false, .showCounter = false,
                                      .fontSize = fontSize, .minHeight = 42,
                                      .onChanged = [this, field](const QString &text) { suggest(field, text); }},
                                     form);
        return input;
    };
    _to = recipient(QStringLiteral("To"), QStringLiteral("Add recipients"), Field::To);
    _to->setObjectName(QStringLiteral("mailComposeTo"));
    _copiesButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cc / Bcc"), form);
    mail_look::styleTextButton(_copiesButton);
    connect(_copiesButton, &QAbstractButton::clicked, this, [this] {
        // Hiding the two rows does not clear them: saveLocal() goes on writing Cc and Bcc from the
        // hidden inputs.
        _showCopies = !_showCopies;
        refresh();
    });
    column->addWidget(lineRow(QStringLiteral("To"), _to, _copiesButton));
    _cc = recipient(QStringLiteral("Cc"), QString(), Field::Cc);
    _cc->setObjectName(QStringLiteral("mailComposeCc"));
    _ccRow = lineRow(QStringLiteral("Cc"), _cc);
    column->addWidget(_ccRow);
    _bcc = recipient(QStringLiteral("Bcc"), QString(), Field::Bcc);
    _bcc->setObjectName(QStringLiteral("mailComposeBcc"));
    _bccRow = lineRow(QStringLiteral("Bcc"), _bcc);
    column->addWidget(_bccRow);

    _suggestionList = new MailContactSuggestions(form);
    _suggestionList->setObjectName(QStringLiteral("mailComposeSuggestions"));
    connect(_suggestionList, &MailContactSuggestions::picked, this, [this](int row) {
        // The row is checked against the present list, which may have been emptied or replaced
        // since the rows were drawn.
        if (row >= 0 && size_t(row) < _suggestions.size()) selectContact(_suggestions[size_t(row)]);
    });
    column->addWidget(_suggestionList);
    for (OrvelInput *field : {_to, _cc, _bcc}) {
        // Lets eventFilter() see the arrow keys and Enter before the line edit does, while
        // suggestions are showing.
        if (field->lineEdit()) field->lineEdit()->installEventFilter(this);
    }

    _subject = new OrvelInput({.label = QStringLiteral("Subject"), .hint = QStringLiteral("Add a subject"), .bare = true,
                               .capitalization = OrvelInput::Capitalization::Sentences, .showLabel = false,
                               .showCounter = false, .fontSize = fontSize, .maxLength = 500, .minHeight = 42},
                              form);
    _subject->setObjectName(QStringLiteral("mailComposeSubject"));
    column->addWidget(lineRow(QStringLiteral("Subject"), _subject));

    _chips = new QWidget(form);
    _chips->setObjectName(QStringLiteral("mailComposeChips"));
    auto *chipGrid = new QGridLayout(_chips);
    chipGrid->setContentsMargins(12, 8, 12, 0);
    chipGrid->setSpacing(8);
    _chips->hide();
    column->addWidget(_chips);

    _editor = makeEditor(QStringLiteral("Type your message here…"));
    _editor->setObjectName(QStringLiteral("mailComposeBody"));
    _editor->setAccessibleName(QStringLiteral("Message"));
    _editor->setMinimumHeight(200);
    _editor->document()->setDocumentMargin(16);
    // The body is the one row with a stretch, so it takes the height the other rows leave free.
    column->addWidget(_editor, 1);

    _signature = new QLabel(form);
    _signature->setObjectName(QStringLiteral("mailComposeSignature"));
    _signature->setTextFormat(Qt::PlainText);
    _signature->setWordWrap(true);
    _signature->setContentsMargins(12, 0, 12, 8);
    mute(_signature);
    _signature->hide();
    column->addWidget(_signature);
    column->addWidget(buildQuoteArea());

    // A click on the form where nothing takes it (a label, the space between rows) goes to the body.
    _formArea = form;
    form->installEventFilter(this);
    _scroll->setWidget(form);
    return _scroll;
}

// Holds two views of the same quote: a read-only plain text for looking at it, and a rich text
// editor that is filled by editQuote() or from a stored draft. refresh() shows at most one of
// them, depending on _showQuote and _quoteEditing.
QWidget *MailCompose::buildQuoteArea() {
    _quoteArea = new QWidget(this);
    auto *column = new QVBoxLayout(_quoteArea);
    column->setContentsMargins(12, 0, 12, 8);
    auto *row = new QHBoxLayout();
    _quoteToggle = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Show original message"), _quoteArea);
    _quoteToggle->setObjectName(QStringLiteral("mailComposeQuoteToggle"));
    _quoteToggle->setGlyph(icons::kQuote);
    mail_look::styleTextButton(_quoteToggle);
    connect(_quoteToggle, &QAbstractButton::clicked, this, &MailCompose::toggleQuote);
    row->addWidget(_quoteToggle);
    _editQuote = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Edit quoted content"), _quoteArea);
    _editQuote->setObjectName(QStringLiteral("mailComposeEditQuote"));
    mail_look::styleTextButton(_editQuote);
    connect(_editQuote, &QAbstractButton::clicked, this, [this] { async::spawn(editQuote()); });
    row->addWidget(_editQuote);
    row->addStretch(1);
    column->addLayout(row);
    _quotedEditor = makeEditor(QStringLiteral("Quoted content"));
    _quotedEditor->setObjectName(QStringLiteral("mailComposeQuote"));
    _quotedEditor->setAccessibleName(QStringLiteral("Quoted content"));
    _quotedEditor->document()->setDocumentMargin(12);
    _quotedEditor->setMinimumHeight(160);
    _quotedEditor->hide();
    column->addWidget(_quotedEditor);
    _quotePlain = new QPlainTextEdit(_quoteArea);
    _quotePlain->setObjectName(QStringLiteral("mailComposeQuoteText"));
    _quotePlain->setAccessibleName(QStringLiteral("Original message"));
    _quotePlain->setReadOnly(true);
    _quotePlain->setFrameShape(QFrame::NoFrame);
    _quotePlain->setMinimumHeight(120);
    QFont font = _quotePlain->font();
    font.setPixelSize(12);
    _quotePlain->setFont(font);
    theme::follow(_quotePlain, [this] {
        QPalette palette = _quotePlain->palette();
        palette.setColor(QPalette::Text, theme::of(_quotePlain).muted());
        _quotePlain->setPalette(palette);
    });
    _quotePlain->hide();
    column->addWidget(_quotePlain);
    _quoteArea->hide();
    return _quoteArea;
}

QWidget *MailCompose::buildToolbar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mailComposeToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(2);
    _attachButton = new IconButton(icons::kAttach, QStringLiteral("Attach files"), bar);
    _attachButton->setFixedSize(32, 32);
    connect(_attachButton, &QAbstractButton::clicked, this, &MailCompose::attach);
    row->addWidget(_attachButton);
    auto *line = divider(bar, QFrame::VLine);
    line->setFixedHeight(20);
    row->addWidget(line);
    struct Tool {
        char32_t glyph;
        QString tooltip;
        std::function<void()> run;
    };
    // refreshToolbar() addresses the first five entries by position, so they must stay first and
    // in this order. Link and undo come after them because they have no state to show.
    const std::vector<Tool> tools{
        {icons::kBold, QStringLiteral("Bold"), [this] { format(delta::kBold, true); }},
        {icons::kItalic, QStringLiteral("Italic"), [this] { format(delta::kItalic, true); }},
        {icons::kUnderline, QStringLiteral("Underline"), [this] { format(delta::kUnderline, true); }},
        {icons::kList, QStringLiteral("Bulleted list"), [this] { format(delta::kList, "bullet"); }},
        {icons::kNumberedList, QStringLiteral("Numbered list"), [this] { format(delta::kList, "ordered"); }},
        {icons::kLinkTo, QStringLiteral("Insert link"), [this] { async::spawn(link()); }},
        {icons::kUndo, QStringLiteral("Undo"), [this] {
             activeEditor()->undo();
             activeEditor()->setFocus();
         }},
    };
    for (const Tool &tool : tools) {
        auto *button = new IconButton(tool.glyph, tool.tooltip, bar);
        button->setFixedSize(32, 32);
        // _tools holds the buttons made before this one. Sizes 0 to 4 therefore make the five
        // formatting buttons checkable, while link and undo, at 5 and 6, stay plain buttons.
        if (_tools.size() < 5) button->setCheckable(true);
        connect(button, &QAbstractButton::clicked, this, tool.run);
        row->addWidget(button);
        _tools << button;
    }
    row->addStretch(1);
    return bar;
}

QWidget *MailCompose::buildBottomBar() {
    auto *bar = new QWidget(this);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    column->addWidget(divider(bar));
    column->addWidget(buildToolbar());
    auto *row = new QHBoxLayout();
    row->setContentsMargins(12, 0, 12, 0);
    _status = new QLabel(bar);
    _status->setObjectName(QStringLiteral("mailComposeStatus"));
    _status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As with the title, a long status text is cut and does not push the buttons aside.
    _status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mute(_status);
    row->addWidget(_status, 1);
    _save = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Save draft"), bar);
    _save->setObjectName(QStringLiteral("mailComposeSave"));
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(saveDraft()); });
    row->addWidget(_save);
    _options_button = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Draft options"), bar);
    _options_button->setObjectName(QStringLiteral("mailComposeDraftOptions"));
    _options_button->setGlyph(icons::kChevronDown);
    connect(_options_button, &QAbstractButton::clicked, this, &MailCompose::showDraftOptions);
    row->addWidget(_options_button);
    _send = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Send"), bar);
    _send->setObjectName(QStringLiteral("mailComposeSend"));
    _send->setGlyph(icons::kSend);
    connect(_send, &QAbstractButton::clicked, this, [this] { async::spawn(send()); });
    row->addWidget(_send);
    column->addLayout(row);
    return bar;
}

// ---- State ----------------------------------------------------------------------------------

Json MailCompose::sender() const {
    // Finds the chosen mailbox's full record for the draft's mailbox_id. An id of 0 matches
    // nothing, so a row whose own id reads as 0 is not taken for a choice. Callers get an empty
    // object when there is no match and ask it for "can_send" like any other record.
    const int64_t chosen = JsonValues(_model->draft()).number("mailbox_id");
    for (const Json &mailbox : api::rows(_options.mailboxes)) {
        if (JsonValues(mailbox).number("id") == chosen && chosen != 0) return mailbox;
    }
    return Json::object();
}

// The common gate of this class: editing, saving and sending test it first, so the draft does not
// change under a running load, send or upload. Code that ends such an operation must clear its
// flag before calling refresh(), or the controls stay disabled.
bool MailCompose::locked() const { return _loading || _model->sending() || _attaching; }

// Decides whether the Send button is enabled. Beyond the lock and the mailbox's permission, a
// draft that failed to load, one already submitted, or an earlier send with an uncertain outcome
// turns it off.
bool MailCompose::sendAllowed() const {
    return !locked() && _ready && !_model->uncertain() && !_model->submitted() && JsonValues(sender()).flag("can_send");
}

// On the desktop the subject takes precedence over the mode; in the mobile layout the bar keeps
// showing what kind of message this is. Every mode that begins with "reply" counts as a reply.
QString MailCompose::title() const {
    const QString subject = _subject->text().trimmed();
    if (theme::desktopLayout(this) && !subject.isEmpty()) return subject;
    if (_options.mode == QLatin1String("forward")) return QStringLiteral("Forward message");
    if (_options.mode.startsWith(QLatin1String("reply"))) return QStringLiteral("Reply");
    return kNewMessage;
}

// The quote editor counts only once the quote is being edited. Before that it is hidden, and the
// toolbar has to act on the body whatever the focus flag says.
RichTextEditor *MailCompose::activeEditor() const {
    return _quoteEditing && _quoteFocusedLast ? _quotedEditor : _editor;
}

OrvelInput *MailCompose::fieldOf(Field field) const {
    switch (field) {
    case Field::To: return _to;
    case Field::Cc: return _cc;
    case Field::Bcc: return _bcc;
    }
    return _to;
}

// Looks a toolbar button up by its tooltip, so changing a tooltip also changes the key it is found
// by. Null when no button has that text.
IconButton *MailCompose::toolButton(const QString &tooltip) const {
    if (_attachButton && _attachButton->toolTip() == tooltip) return _attachButton;
    for (IconButton *button : _tools) {
        if (button->toolTip() == tooltip) return button;
    }
    return nullptr;
}

// An inactive composer takes no files, so an overlay left from a drag in progress is removed as
// well.
void MailCompose::setActive(bool active) {
    _options.active = active;
    if (!active) showDropOverlay(false);
}

// Asked both when a drag enters and again at the drop, since a send may have started or the
// composer may have been hidden in between.
bool MailCompose::takesFiles() const {
    return _options.active && !locked() && JsonValues(sender()).flag("can_send") && isVisible();
}

void MailCompose::setEditorsReadOnly(bool readOnly) {
    _editor->setReadOnly(readOnly);
    _quotedEditor->setReadOnly(readOnly);
}

// Sets the widgets from the present state and can be called at any time, also before loading has
// finished. It runs on every change of the composition, often once per keystroke, so costly parts
// such as the chips and the quote text first check whether anything differs.
void MailCompose::refresh() {
    if (_ready || !_loading) {
        if (_model->draft().contains("id") && JsonValues(_model->draft()).number("id") >= 1 && _options.onServerDraft) {
            // Reached on each refresh after loading once the draft has an id of 1 or more, so the
            // callback is given the same id many times and has to put up with that.
            _options.onServerDraft(JsonValues(_model->draft()).number("id"));
        }
    }
    const bool isLocked = locked();
    const bool uncertain = _model->uncertain();
    const bool canSend = JsonValues(sender()).flag("can_send");
    setEditorsReadOnly(isLocked);
    if (auto *sheet = ModalSheet::of(this)) sheet->setBusy(isLocked);
    _stack->setCurrentIndex(_loading ? 0 : 1);
    _titleLabel->setText(mail_look::outsideText(title()));
    _closeButton->setEnabled(!isLocked);

    const Json chosen = sender();
    // An empty object means no mailbox is chosen, and the select is then cleared.
    _from->setValue(chosen.empty() ? QVariant() : QVariant::fromValue(qlonglong(JsonValues(chosen).number("id"))));
    _from->setEnabled(!isLocked);
    for (OrvelInput *field : {_to, _cc, _bcc, _subject}) field->setEnabled(!isLocked);
    _copiesButton->setEnabled(!isLocked);
    _ccRow->setVisible(_showCopies);
    _bccRow->setVisible(_showCopies);
    _suggestionList->setVisible(!_suggestions.empty() && !isLocked);

    const QString signature = JsonValues(chosen).text("signature");
    // The signature is stored as HTML and shown here as text only. It is a preview below the body
    // and not part of the editor's content.
    _signature->setText(signature.isEmpty() ? QString() : html_fragment::text(signature).trimmed());
    _signature->setVisible(!signature.isEmpty());

    _quoteArea->setVisible(_quoteEditing || !_quoteHtml.isEmpty() || !_quoteText.isEmpty());
    _quoteToggle->setText(_showQuote ? QStringLiteral("Hide original message") : QStringLiteral("Show original message"));
    _editQuote->setVisible(!_quoteEditing);
    _editQuote->setEnabled(!isLocked);
    _quotedEditor->setVisible(_showQuote && _quoteEditing);
    _quotePlain->setVisible(_showQuote && !_quoteEditing);
    // Setting the text again would reset the scroll position and any selection in it, so that is
    // done only when the quote has changed.
    if (_quotePlain->isVisible() && _quotePlain->toPlainText() != _quoteText) _quotePlain->setPlainText(_quoteText);

    refreshChips();
    _uploadCard->setVisible(_upload.has_value());
    if (_upload) _uploadCard->setProgress(*_upload);

    const QString error = _model->error();
    _notice->setMessage(error);
    _checkOutbox->setVisible(uncertain);
    _allowSend->setVisible(uncertain);
    _checkOutbox->setEnabled(!isLocked);
    _allowSend->setEnabled(!isLocked);
    _noticeStrip->setVisible(!error.isEmpty() || uncertain);

    _scheduleRow->setVisible(_scheduledAt.has_value());
    if (_scheduledAt) {
        // The English format is fixed whatever the system's language is, and the year is left out:
        // half past two in the afternoon of 5 March reads "Scheduled 5 Mar, 2:30 PM".
        _scheduleText->setText(QStringLiteral("Scheduled ") +
                               QLocale(QLocale::English, QLocale::UnitedStates).toString(*_scheduledAt, QStringLiteral("d MMM, h:mm AP")));
    }
    _clearSchedule->setEnabled(!isLocked);

    _attachButton->setEnabled(!isLocked && canSend);
    for (IconButton *tool : _tools) tool->setEnabled(!isLocked);
    _status->setText(_model->status());
    _save->setEnabled(!isLocked && !uncertain);
    _options_button->setEnabled(!isLocked && !uncertain);
    _send->setText(_scheduledAt ? QStringLiteral("Schedule send") : QStringLiteral("Send"));
    _send->setEnabled(sendAllowed());
    refreshToolbar();
    Q_EMIT refreshed();
}

void MailCompose::refreshChips() {
    // Made again only when what they show changed: a refresh follows every keystroke's save, and
    // the attachments may hold megabytes kept on the device.
    const bool removable = !locked();
    // The 24 is the grid's left and right margin, and the added 8 makes up for the last chip
    // having no gap after it. If a chip were 200 px wide, a width of 640 would give 624 / 208 = 3
    // columns, which fill exactly 3 * 200 + 2 * 8 = 616 px; at 639 only two fit. A very narrow
    // composer still gets one column.
    const int columns = std::max(1, (width() - 24 + 8) / (MailFileChip::kWidth + 8));
    // A text key of what the chips show: the column count, whether they can be removed, then the
    // name and size of each file. One file in three columns gives "3r", a line break, the name, a
    // tab and the size. The lock is part of the key because chips made while locked carry no
    // remove action.
    QString shown = QString::number(columns) + (removable ? QLatin1Char('r') : QLatin1Char('-'));
    const Json &draft = _model->draft();
    if (const auto list = draft.find("attachments"); list != draft.end() && list->is_array()) {
        for (const Json &entry : *list) {
            if (!entry.is_object()) {
                shown += QLatin1Char('\n');
                continue;
            }
            const JsonValues values(entry);
            shown += QLatin1Char('\n') + values.text("filename") + QLatin1Char('\t') + QString::number(values.number("size"));
        }
    }
    if (shown == _shownChips) return;
    _shownChips = shown;

    const Json attachments = api::rows(JsonValues(_model->draft()).value("attachments"));
    auto *grid = static_cast<QGridLayout *>(_chips->layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        // takeAt() hands over only the layout item. The chip in it still belongs to _chips and
        // would stay on screen if it were not deleted too.
        delete item->widget();
        delete item;
    }
    for (size_t index = 0; index < attachments.size(); ++index) {
        const JsonValues values(attachments[index]);
        std::function<void()> remove;
        if (removable) {
            // The index refers to the list this chip was made from; a change to the list shown
            // makes the chips anew with new indexes. The list is read again at the click, and
            // everything except that entry is written back. The lock is tested here as well, since
            // it may have been taken after the chip was made.
            remove = [this, index] {
                if (locked()) return;
                Json kept = Json::array();
                const Json current = api::rows(JsonValues(_model->draft()).value("attachments"));
                for (size_t i = 0; i < current.size(); ++i) {
                    if (i != index) kept.push_back(current[i]);
                }
                Json change{{"attachments", std::move(kept)}};
                async::spawn(_model->update(std::move(change)));
            };
        }
        auto *chip = new MailFileChip(values.text("filename"), values.number("size"), {}, std::move(remove), _chips);
        // Fills the grid row by row: with three columns, the file at index 4 lands in row 1,
        // column 1.
        grid->addWidget(chip, int(index) / columns, int(index) % columns, Qt::AlignLeft);
    }
    _chips->setVisible(!attachments.empty());
}

// Shows the style at the cursor of the active editor. Both list buttons read the same attribute
// with different values, so at most one of them is checked. setChecked() does not emit clicked, so
// updating the buttons does not format anything.
void MailCompose::refreshToolbar() {
    if (_tools.size() < 5) return;
    const Json style = activeEditor()->selectionStyle();
    const auto holds = [&style](const char *name, const Json &value) { return style.contains(name) && style[name] == value; };
    _tools[0]->setChecked(holds(delta::kBold, true));
    _tools[1]->setChecked(holds(delta::kItalic, true));
    _tools[2]->setChecked(holds(delta::kUnderline, true));
    _tools[3]->setChecked(holds(delta::kList, "bullet"));
    _tools[4]->setChecked(holds(delta::kList, "ordered"));
}

void MailCompose::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so it has to be fitted to the composer by hand. The chips
    // depend on the width too, through their column count.
    _dropOverlay->setGeometry(rect());
    refreshChips();
}

// ---- Loading --------------------------------------------------------------------------------

QCoro::Task<> MailCompose::load() {
    QPointer self(this);
    QPointer<Session> session = _session;
    Json draft = api::object(_options.initial);
    try {
        // The original is fetched only when there is no stored content: a reply reopened from a
        // draft already has its quote and must not be filled in a second time.
        if (draft.empty() && _options.parentId && session) {
            Json senders = Json::array();
            for (const Json &mailbox : api::rows(_options.mailboxes)) {
                if (JsonValues(mailbox).flag("can_send")) senders.push_back(mailbox);
            }
            mail_compose_api::PrefillRequest request{.parentId = *_options.parentId, .mode = _options.mode,
                                                     .mailboxId = _options.mailboxId, .senders = std::move(senders)};
            draft = co_await mail_compose_api::prefill(*session, std::move(request));
            if (!self) co_return;
            // The answer's body is the original message, not something the user wrote. It is moved
            // to the quote and blanked in the draft, because the branches below would otherwise
            // also put it into the editor.
            _quoteHtml = JsonValues(draft).text("body_html");
            _quoteText = JsonValues(draft).text("body");
            draft["body_html"] = "";
            draft["body"] = "";
        }
        if (!self) co_return;
        // Picks a sender when the draft names none: the mailbox from the options, then the primary
        // one that can send, then the first that can send. With mailbox 3 able to send and mailbox
        // 5 primary, 5 is chosen if it can send and 3 if it cannot. With no match the id stays
        // null and sending stays off.
        if (!draft.contains("mailbox_id") || draft["mailbox_id"].is_null()) {
            Json chosen = nullptr;
            if (_options.mailboxId) {
                chosen = *_options.mailboxId;
            } else {
                for (const Json &mailbox : api::rows(_options.mailboxes)) {
                    const JsonValues values(mailbox);
                    if (values.flag("can_send") && values.flag("is_primary")) {
                        chosen = values.number("id");
                        break;
                    }
                }
                if (chosen.is_null()) {
                    for (const Json &mailbox : api::rows(_options.mailboxes)) {
                        if (JsonValues(mailbox).flag("can_send")) {
                            chosen = JsonValues(mailbox).number("id");
                            break;
                        }
                    }
                }
            }
            draft["mailbox_id"] = chosen;
        }
        if (!draft.contains("mode") || draft["mode"].is_null()) draft["mode"] = json::fromQString(_options.mode);
        const JsonValues values(draft);
        // Change signals raised while the form is being filled do not write anything: saveLocal()
        // returns as long as _ready is false, so a half-filled form cannot replace the stored
        // draft.
        _to->setText(addressField(values.value("to")));
        _cc->setText(addressField(values.value("cc")));
        _bcc->setText(addressField(values.value("bcc")));
        _subject->setText(values.text("subject"));
        // Opens the two rows when either has content, so that no recipient of a stored draft is
        // out of sight.
        _showCopies = !_cc->text().isEmpty() || !_bcc->text().isEmpty();

        // The editor's own delta is preferred because saveLocal() stores it beside a body and
        // body_html that both have the quote appended. Reading those instead would put the quote
        // into the editor. HTML comes next, and plain text is the last resort.
        if (values.value("editor_delta").is_array()) {
            _editor->setDelta(values.value("editor_delta"));
            _quoteHtml = values.text("quote_html");
            _quoteText = values.text("quote_text");
            _editor->moveCursor(QTextCursor::Start);
        } else if (!values.text("body_html").isEmpty()) {
            const html_fragment::QuoteSplit split = html_fragment::splitBeforeFirstRule(values.text("body_html"));
            // A quote found inside the HTML replaces the one from the prefill; without one, the
            // quote already set stays.
            if (!split.quote.isEmpty()) {
                _quoteHtml = split.quote;
                _quoteText = html_fragment::text(split.quote);
            }
            const Json body = co_await html_delta::toDeltaLater(split.body, bodyHtmlOptions());
            if (!self) co_return;
            _editor->setDelta(body);
            _editor->moveCursor(QTextCursor::Start);
        } else if (!values.text("body").isEmpty()) {
            _editor->insertText(0, values.text("body"));
        }
        // Needs the final _quoteHtml, so it comes after the branches above. Markers stored with
        // the draft are laid over those found in the HTML and win where both have the same key.
        _quoteImageMarkers = mail_quote::quotedImageMarkers(_quoteHtml);
        const Json storedMarkers = values.obj("quote_image_markers");
        for (const auto &item : storedMarkers.items()) _quoteImageMarkers[item.key()] = item.value();
        // A stored quote delta means the quote was being edited, so editing resumes with the
        // editor open. The snapshot is taken from the editor after filling it, and saveQuote()
        // then sees no change until the user makes one.
        if (values.value("quote_editor_delta").is_array()) {
            _quotedEditor->setDelta(values.value("quote_editor_delta"));
            _quoteEditing = true;
            _showQuote = true;
            _quoteSnapshot = _quotedEditor->deltaText();
        }
        const QString scheduled = values.text("scheduled_at");
        if (!scheduled.isEmpty()) {
            const QDateTime at = QDateTime::fromString(scheduled, Qt::ISODateWithMs);
            // The time is stored in UTC and held here in local time for display. Text that is not
            // a valid date leaves the message unscheduled.
            if (at.isValid()) _scheduledAt = at.toLocalTime();
        }
        // The map takes the composition's draft; the composition keeps its local id.
        _model->replaceDraft(std::move(draft));
        // Set only when all the steps above succeeded. After a failure it stays false and
        // saveLocal() writes nothing, so an empty form does not overwrite the draft.
        _ready = true;
    } catch (...) {
        if (self) _model->setError(api::errorText(std::current_exception()));
    }
    if (!self) co_return;
    // Must come before the two calls below: refresh() would still show the loading page, and
    // saveLocal() would return because of locked().
    _loading = false;
    refresh();
    saveLocal();
    // The cursor starts in To when there is no recipient yet. A reply that already has one, or a
    // draft that failed to load, starts in the body.
    if (_to->text().trimmed().isEmpty() && _ready) {
        _to->lineEdit()->setFocus();
    } else {
        _editor->setFocus();
    }
}

// ---- Autosave -------------------------------------------------------------------------------

void MailCompose::saveLocal(Html html) {
    // Compares the form with what was last handed on and passes the difference to the composition.
    // It is cheap to call without need, so callers use it freely after a change and before a send,
    // save or close.
    if (!_ready || locked() || _model->submitted()) return;
    // A new composer in which nothing was entered leaves no draft behind. Once something has been
    // saved this no longer applies: clearing all fields is then a change like any other and is
    // written.
    const bool blank = !_lastSaved && api::object(_options.initial).empty() && !_options.parentId &&
                       _to->text().isEmpty() && _cc->text().isEmpty() && _bcc->text().isEmpty() &&
                       _subject->text().isEmpty() && _editor->plainText().trimmed().isEmpty() &&
                       api::rows(JsonValues(_model->draft()).value("attachments")).empty();
    if (blank) return;
    const QString subject = _subject->text().trimmed();
    if (_options.onTitle) _options.onTitle(subject.isEmpty() ? kNewMessage : subject);

    // The pass compares the map's parts with those last handed on, piece by piece: the same answer
    // as comparing the map's JSON text, without writing out megabytes of quote on every keystroke.
    Json delta = _editor->delta();
    // The quote delta is the text "null" while the quote is not being edited. Starting to edit it
    // therefore counts as a change, even before a key is pressed.
    SavedParts parts{.to = _to->text(),
                     .cc = _cc->text(),
                     .bcc = _bcc->text(),
                     .subject = _subject->text(),
                     .body = json::dump(delta),
                     .quoteHtml = _quoteHtml,
                     .quoteText = _quoteText,
                     .markers = json::dump(_quoteImageMarkers),
                     .quoteDelta = _quoteEditing ? _quotedEditor->deltaText() : std::string("null"),
                     .scheduled = _scheduledAt ? mail::utcText(*_scheduledAt) : QString()};
    // Null on the first pass, which makes every part count as changed and writes the whole map
    // once.
    const SavedParts *last = _lastSaved ? &*_lastSaved : nullptr;
    const bool fields = !last || last->to != parts.to || last->cc != parts.cc || last->bcc != parts.bcc ||
                        last->subject != parts.subject;
    const bool quote = !last || last->quoteHtml != parts.quoteHtml || last->quoteText != parts.quoteText ||
                       last->markers != parts.markers;
    // A changed quote counts as a changed body, since the stored body and body_html both end with
    // the quote.
    const bool body = !last || quote || last->body != parts.body;
    const bool quoteDelta = !last || last->quoteDelta != parts.quoteDelta;
    const bool scheduled = !last || last->scheduled != parts.scheduled;
    // An HTML still being made while typing is made now by any other pass.
    const bool convertNow = html == Html::Now && (body || _htmlStale);
    if (!fields && !body && !quoteDelta && !scheduled && !convertNow) return;

    // Only the keys that changed go to the composition, which merges them into the draft.
    Json map = Json::object();
    if (fields) {
        map["to"] = json::fromQString(parts.to);
        map["cc"] = json::fromQString(parts.cc);
        map["bcc"] = json::fromQString(parts.bcc);
        map["subject"] = json::fromQString(parts.subject);
    }
    if (body) {
        // Tells a conversion already running on the worker that its result belongs to an older
        // body.
        ++_bodyRevision;
        // Plain text of the whole message: the typed body without trailing whitespace, a blank
        // line, then the quote. "Hi \n" with the quote "Old" is stored as "Hi\n\nOld".
        std::string plain = json::fromQString(trimmedEnd(_editor->plainText()));
        if (!_quoteText.isEmpty()) {
            plain += "\n\n";
            plain += *_quoteTextUtf8.of(_quoteText);
        }
        map["body"] = std::move(plain);
    }
    if (convertNow) {
        // Converts the delta before it is moved into the map further down. The quote's HTML is
        // appended as it is, outside the conversion, so an unedited quote keeps its original
        // markup.
        std::string bodyHtml = delta_html::canonicalToHtml(delta, delta_html::Preset::Email);
        bodyHtml += *_quoteHtmlUtf8.of(_quoteHtml);
        map["body_html"] = std::move(bodyHtml);
        _htmlStale = false;
    } else if (body) {
        // The stored body_html is now older than the delta beside it. One conversion loop is
        // enough: if it is already running, it notices the new revision and goes round again.
        _htmlStale = true;
        if (!_converting) async::spawn(convertBody());
    }
    if (body) map["editor_delta"] = std::move(delta);
    if (quote) {
        map["quote_html"] = json::fromQString(_quoteHtml);
        map["quote_text"] = json::fromQString(_quoteText);
        map["quote_image_markers"] = _quoteImageMarkers;
    }
    // An explicit null is written when the quote is not being edited, so that load() does not
    // reopen the quote editor.
    if (quoteDelta) map["quote_editor_delta"] = _quoteEditing ? _quotedEditor->delta() : Json(nullptr);
    if (scheduled) {
        map["scheduled_at"] = _scheduledAt ? Json(json::fromQString(parts.scheduled)) : Json(nullptr);
    }
    // The parts are moved only now, because the keys above still read from them.
    _lastSaved = std::move(parts);
    async::spawn(_model->update(std::move(map)));
}

// The body's HTML for the delta being typed, made on a worker (a long body takes several
// milliseconds) and written once it matches the body still; typing meanwhile makes it again.
QCoro::Task<> MailCompose::convertBody() {
    QPointer self(this);
    _converting = true;
    // Each round converts the body as it stands and throws the result away if typing went on
    // meanwhile: a round begun at revision 7 is not written when _bodyRevision has reached 8. The
    // loop ends when the HTML is up to date, the draft is submitted or the composer is gone.
    while (self && _htmlStale && !_model->submitted()) {
        const uint64_t revision = _bodyRevision;
        std::shared_ptr<const std::string> quote = _quoteHtmlUtf8.of(_quoteHtml);
        // The worker gets its own delta and a shared pointer to the quote's text, so it reads no
        // widget and no member from its thread.
        auto convert = [delta = _editor->delta(), quote = std::move(quote)] {
            return delta_html::canonicalToHtml(delta, delta_html::Preset::Email) + *quote;
        };
        std::string bodyHtml;
        try {
            bodyHtml = co_await worker::run(std::move(convert));
        } catch (...) {
            // Left stale: the next pass that is not typing makes it at once.
            break;
        }
        if (!self) co_return;
        // A pass with Html::Now has written newer HTML during the wait, and this result would put
        // an older one back.
        if (!_htmlStale) break;
        if (revision != _bodyRevision) continue;
        _htmlStale = false;
        async::spawn(_model->update(Json{{"body_html", std::move(bodyHtml)}}));
    }
    // Not touched when the composer is gone. Otherwise it must be cleared however the loop ended,
    // or later typing would start no new conversion.
    if (self) _converting = false;
}

// Keeps the UTF-8 form of the last text. Holding source shares the string's data, so an unchanged
// quote is recognised by one pointer test, and the characters are compared only when that fails. A
// new text gets a new string, so a worker still holding the old pointer is not disturbed. For an
// empty text on first use the initial utf8 is returned, which callers dereference.
const std::shared_ptr<const std::string> &MailCompose::Utf8Text::of(const QString &text) {
    if (!text.isSharedWith(source) && text != source) {
        source = text;
        utf8 = std::make_shared<const std::string>(text.toStdString());
    }
    return utf8;
}

// ---- Recipients -----------------------------------------------------------------------------

QString MailCompose::suggestionQuery(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    return text.split(separators).last().trimmed();
}

// Replaces the piece being typed and leaves the field ready for the next recipient. With "Ann; bo"
// and a picked address B the result is "Ann, B, ": semicolons become commas, and the empty last
// piece produces the closing separator.
QString MailCompose::withContact(const QString &text, const QString &address) {
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList pieces = text.split(separators);
    pieces.last() = address;
    pieces << QString();
    return pieces.join(QStringLiteral(", "));
}

// Runs on each edit of a recipient field. Raising the generation makes lookUp() ignore answers to
// earlier queries, and the old list is removed at once since it no longer fits the text. Queries
// of fewer than two characters are not sent, so "Ann, b" asks nothing.
void MailCompose::suggest(Field field, const QString &text) {
    _suggestTimer->cancel();
    ++_suggestGeneration;
    _suggestField = field;
    if (!_suggestions.empty()) {
        _suggestions = Json::array();
        _suggestionList->clear();
        refresh();
    }
    _suggestQuery = suggestionQuery(text);
    if (_suggestQuery.size() >= 2) _suggestTimer->trigger();
}

// The query is taken by value, because _suggestQuery can change while the request is under way.
QCoro::Task<> MailCompose::lookUp(Field field, QString query, uint64_t generation) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    Json found;
    bool failed = false;
    try {
        found = co_await mail_compose_api::contacts(*session, query);
    } catch (...) {
        failed = true;
    }
    // Tested before the failure, so that an old request that fails late cannot remove the list of
    // a newer one. A current failure just clears the list and shows no message.
    if (!self || generation != _suggestGeneration) co_return;
    if (failed) {
        dropSuggestions();
        co_return;
    }
    OrvelInput *input = fieldOf(field);
    // The user may have left the field during the request; a list opening then would belong to no
    // focused input.
    if (!input->lineEdit() || !input->lineEdit()->hasFocus()) co_return;
    _suggestions = Json::array();
    for (const Json &contact : api::rows(found)) {
        // At most four contacts are kept, and the indexes used by picked and highlighted refer to
        // this shortened list.
        if (_suggestions.size() >= 4) break;
        _suggestions.push_back(contact);
    }
    _suggestField = field;
    _suggestionList->setContacts(_suggestions, input->lineEdit());
    refresh();
}

void MailCompose::dropSuggestions() {
    // Called at nearly every change of focus, so it must cost nothing when no list is showing;
    // otherwise each one would cause a full refresh.
    if (_suggestions.empty()) return;
    _suggestions = Json::array();
    _suggestionList->clear();
    refresh();
}

bool MailCompose::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _formArea && event->type() == QEvent::MouseButtonPress) {
        if (!locked()) _editor->setFocus(Qt::MouseFocusReason);
        // The press is only observed, so the form still handles it as usual.
        return false;
    }
    // Keys are of interest only while suggestions are showing and the form is open to edits. In
    // other cases the line edit handles them.
    if (event->type() != QEvent::KeyPress || !_suggestField || _suggestions.empty() || locked()) {
        return QWidget::eventFilter(watched, event);
    }
    OrvelInput *input = fieldOf(*_suggestField);
    if (watched != input->lineEdit()) return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // A key with a modifier is not meant for the list: Ctrl+Enter has to stay free for sending.
    // The keypad flag is let through because the keypad's own Enter carries it.
    if (key->modifiers() & ~Qt::KeypadModifier) return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Down: return _suggestionList->moveHighlight(1);
    case Qt::Key_Up: return _suggestionList->moveHighlight(-1);
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const int row = _suggestionList->highlighted();
        // With no row highlighted, Enter keeps its usual meaning in the field.
        if (row < 0 || size_t(row) >= _suggestions.size()) break;
        selectContact(_suggestions[size_t(row)]);
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void MailCompose::recipientFocusChanged() {
    if (_suggestField) {
        OrvelInput *input = fieldOf(*_suggestField);
        // Still in the field the suggestions belong to, so they stay. Moving from To to Cc does
        // not count as staying and drops them.
        if (input->lineEdit() && input->lineEdit()->hasFocus()) return;
    }
    _suggestTimer->cancel();
    ++_suggestGeneration;
    dropSuggestions();
}

void MailCompose::selectContact(const Json &contact) {
    // Copied out before anything else: contact can be an element of _suggestions, and setting the
    // field's text below may lead to suggest(), which empties that list.
    const QString email = JsonValues(contact).text("email").trimmed();
    if (!_suggestField || locked() || email.isEmpty()) return;
    _suggestTimer->cancel();
    ++_suggestGeneration;
    OrvelInput *input = fieldOf(*_suggestField);
    {
        // The chosen address is not a new query.
        const Field field = *_suggestField;
        input->setText(withContact(input->text(), email));
        _suggestField = field;
        _suggestTimer->cancel();
        ++_suggestGeneration;
    }
    // After the closing separator, where the next recipient is typed.
    if (input->lineEdit()) input->lineEdit()->setCursorPosition(int(input->text().size()));
    dropSuggestions();
    if (input->lineEdit()) input->lineEdit()->setFocus();
}

// ---- Sending, saving, closing ---------------------------------------------------------------

QCoro::Task<> MailCompose::send() {
    // Repeats the button's main conditions, since the keyboard shortcuts come here directly.
    if (locked() || !JsonValues(sender()).flag("can_send")) co_return;
    QPointer self(this);
    // Kept apart from _model, because after the await the composer and its members may be gone
    // while the composition still has to be released.
    QPointer<MailComposition> model = _model;
    // Hands on the last edits before the send starts, as saveLocal() returns once the composition
    // is sending. saveDraft() and publish() need it for the same reason.
    saveLocal();
    const std::optional<QDateTime> at = _scheduledAt;
    const std::optional<Json> result = co_await model->send(at);
    if (!self) {
        releaseOrphan(model);
        co_return;
    }
    // No result means the message was not accepted. The composer stays open with its content, and
    // refresh() shows the composition's error in the strip.
    if (!result) co_return;
    const int64_t id = JsonValues(*result).number("id");
    // Accepted, but the device copy could not be removed: the warning outlives the composer.
    if (!_model->error().isEmpty()) theme::showError(parentWidget() ? parentWidget() : this, _model->error());
    // Tells the opener where to look: id 42 gives "sent:42", and an answer without an id of 1 or
    // more gives "outbox".
    finish(id >= 1 ? std::optional<QString>(QStringLiteral("sent:") + QString::number(id)) : QStringLiteral("outbox"));
}

QCoro::Task<> MailCompose::saveDraft() {
    // While the outcome of a send is uncertain the draft is left as it is until the user has dealt
    // with it through the notice strip.
    if (locked() || _model->uncertain()) co_return;
    QPointer self(this);
    QPointer<MailComposition> model = _model;
    saveLocal();
    co_await model->saveServer();
    if (!self) releaseOrphan(model);
}

QCoro::Task<> MailCompose::publish() {
    if (locked() || _model->uncertain()) co_return;
    QPointer self(this);
    QPointer<MailComposition> model = _model;
    saveLocal();
    co_await model->publish();
    if (!self) releaseOrphan(model);
}

void MailCompose::showDraftOptions() {
    if (locked() || _model->uncertain()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mailComposeDraftMenu"));
    QAction *save = menu.addAction(QStringLiteral("Save draft"));
    QAction *scheduleAction = menu.addAction(QStringLiteral("Schedule send"));
    QAction *publishAction = nullptr;
    if (JsonValues(sender()).flag("can_publish_drafts")) publishAction = menu.addAction(QStringLiteral("Save a copy to provider Drafts"));
    QAction *chosen = menu.exec(_options_button->mapToGlobal(QPoint(0, 0)));
    // Must be tested before the comparisons below. publishAction is null for a mailbox that cannot
    // publish drafts, and a dismissed menu returns null too, so without this line dismissing the
    // menu would match it and start a publish.
    if (!chosen) return;
    if (chosen == scheduleAction) {
        async::spawn(schedule());
    } else if (chosen == publishAction) {
        async::spawn(publish());
    } else if (chosen == save) {
        async::spawn(saveDraft());
    }
}

QCoro::Task<> MailCompose::confirmAnotherSend() {
    QPointer self(this);
    ConfirmDialog::Options options{.title = QStringLiteral("Send again?"),
                                   .message = QStringLiteral("Only send again after checking Outbox and Sent for the previous attempt."),
                                   .confirmLabel = QStringLiteral("I checked — allow another send")};
    const bool yes = co_await confirmAction(this, std::move(options));
    // Without a clear yes the uncertain state stays, and with it the block on the Send button.
    if (!self || !yes) co_return;
    co_await _model->allowRetry();
}

// Closes only after the device store has written what is pending. If that fails the composer stays
// open and shows the error, so the text on screen is not lost. A closed session is not flushed.
QCoro::Task<> MailCompose::close(std::optional<QString> result) {
    if (locked()) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    saveLocal();
    try {
        if (session && !session->isClosed()) co_await MailDraftStore::of(*session).flush();
    } catch (...) {
        if (self) theme::showError(this, std::current_exception());
        co_return;
    }
    if (self) finish(result);
}

// Either route may destroy the composer, so callers must do nothing with it afterwards. onClose
// takes precedence; without it the page is popped from its Navigator, where an empty std::any
// means it was closed with no result.
void MailCompose::finish(std::optional<QString> result) {
    if (_options.onClose) {
        _options.onClose(result);
        return;
    }
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(result ? std::any(*result) : std::any());
}

// ---- Scheduling -----------------------------------------------------------------------------

QCoro::Task<> MailCompose::schedule() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    const std::optional<QDateTime> at = co_await mail_schedule::mailSchedule(this, session->clock());
    // Dismissing the dialog leaves a time chosen earlier in place; removing it is the job of the
    // Clear button.
    if (self && at) setScheduledAt(at);
}

void MailCompose::setScheduledAt(std::optional<QDateTime> at) {
    if (!at && locked()) return;
    // Set before both calls: refresh() shows the row and renames the Send button from it, and
    // saveLocal() writes it as UTC text, or as null once cleared.
    _scheduledAt = std::move(at);
    refresh();
    saveLocal();
}

// ---- Formatting -----------------------------------------------------------------------------

void MailCompose::format(const std::string &name, const Json &value) {
    // Works as a toggle: a value the selection already has is replaced by null, which removes the
    // attribute. "Bold" on bold text makes it normal, while "ordered" on a bulleted list switches
    // the kind of list, since the value there is "bullet".
    if (locked()) return;
    RichTextEditor *editor = activeEditor();
    const Json style = editor->selectionStyle();
    const bool holds = style.contains(name) && style[name] == value;
    editor->format(name, holds ? Json(nullptr) : value);
    // A click on the toolbar may have taken the focus; typing should go on in the text just
    // formatted. The buttons are then set from the real style, because a checkable button flips by
    // itself when clicked.
    editor->setFocus();
    refreshToolbar();
}

// Accepts http, https and mailto addresses without user information and returns the text as typed,
// not as QUrl would rewrite it. An address without a scheme, such as "example.com/page", is
// refused.
std::optional<QString> MailCompose::linkAddress(const QString &answer) {
    const QString text = answer.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")) {
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) return std::nullopt;
    return text;
}

// Sets the link without asking through a dialog. A refused address returns false and leaves the
// text and the focus alone.
bool MailCompose::applyLink(const QString &address) {
    const std::optional<QString> target = linkAddress(address);
    if (!target) return false;
    RichTextEditor *editor = activeEditor();
    editor->format(delta::kLink, json::fromQString(*target));
    editor->setFocus();
    return true;
}

QCoro::Task<> MailCompose::link() {
    if (locked()) co_return;
    QPointer self(this);
    // Remembered before the dialog opens, because focus changes meanwhile could make
    // activeEditor() point at the other editor.
    QPointer<RichTextEditor> editor = activeEditor();
    async::Completer<std::optional<QString>> answer;
    auto *dialog = new OrvelDialog(this, QStringLiteral("Insert link"));
    dialog->setObjectName(QStringLiteral("mailComposeLinkDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *address = new OrvelInput({.label = QStringLiteral("Address"), .autofocus = true, .showCounter = false}, dialog);
    address->setObjectName(QStringLiteral("mailComposeLinkAddress"));
    address->setFixedWidth(360);
    address->setText(QStringLiteral("https://"));
    dialog->content()->addWidget(address);
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), dialog);
    auto *insert = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Insert"), dialog);
    insert->setObjectName(QStringLiteral("mailComposeLinkInsert"));
    dialog->buttons()->addWidget(cancel);
    dialog->buttons()->addWidget(insert);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(insert, &QAbstractButton::clicked, dialog, [answer, address, dialog]() mutable {
        // The text is handed over before accept(), which emits finished, and that handler answers
        // with no text.
        answer.complete(address->text().trimmed());
        dialog->accept();
    });
    // Covers a dialog that is deleted without being finished, for example together with the
    // composer. Without an answer the coroutine would wait forever.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    QObject::connect(dialog, &QDialog::finished, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    const std::optional<QString> text = co_await answer.future();
    if (!self || !editor || !text) co_return;
    const std::optional<QString> target = linkAddress(*text);
    if (!target) co_return;
    editor->format(delta::kLink, json::fromQString(*target));
    editor->setFocus();
}

// ---- Attachments ----------------------------------------------------------------------------

void MailCompose::attach() {
    if (locked() || !JsonValues(sender()).flag("can_send")) return;
    auto *dialog = new QFileDialog(this, QStringLiteral("Attach files"));
    dialog->setObjectName(QStringLiteral("mailComposeFilePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The picker does not block, so a send may have begun or the sender may have changed by the
    // time files are chosen; attachFiles() tests all of this again.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &paths) {
        QList<NamedFile> files;
        for (const QString &path : paths) files.push_back(NamedFile(path, QFileInfo(path).fileName()));
        async::spawn(attachFiles(std::move(files)));
    });
    dialog->open();
}

bool MailCompose::pasteAttachments() {
    // Returns true only when files were taken from the clipboard. With false, as for copied text,
    // the paste is left to the editor.
    if (locked() || !_options.active || !JsonValues(sender()).flag("can_send")) return false;
    QList<NamedFile> files = mail_compose_intake::clipboardFiles(QGuiApplication::clipboard()->mimeData());
    if (files.isEmpty()) return false;
    async::spawn(attachFiles(std::move(files)));
    return true;
}

// Attaches the files one after another and holds the lock meanwhile. A failure stops the batch,
// but files attached before it stay in the draft.
QCoro::Task<> MailCompose::attachFiles(QList<NamedFile> files) {
    using namespace mail_compose_intake;
    QPointer self(this);
    QPointer<Session> session = _session;
    QPointer<MailComposition> model = _model;
    if (locked() || !session || session->isClosed() || files.isEmpty() || !JsonValues(sender()).flag("can_send")) co_return;
    const Json existing = api::rows(JsonValues(_model->draft()).value("attachments"));
    // The whole selection is refused if it would exceed the limit together with the files already
    // attached; no part of it is taken.
    if (!countFits(int(existing.size()), int(files.size()))) {
        _model->setError(countMessage());
        co_return;
    }
    // From here on locked() is true, so saveLocal() writes nothing and the form is disabled until
    // the flag is cleared at the end.
    _attaching = true;
    _dragging = false;
    showDropOverlay(false);
    _model->setError(QString());
    refresh();
    const Json mailboxId = JsonValues(_model->draft()).value("mailbox_id");
    std::exception_ptr failure;
    try {
        // All sizes are tested before the first upload, so one file that is too large stops the
        // batch while nothing has been attached yet.
        for (const NamedFile &file : files) {
            if (!sizeFits(file.length())) throw FormatException(sizeMessage(file.name()));
        }
        for (const NamedFile &file : files) {
            if (!self || !model || !session || session->isClosed()) break;
            _upload = FileUploadProgress(file.name(), file.length());
            refresh();
            const QByteArray bytes = co_await readWithin(file);
            if (!self || !model || !session) break;
            // The number of bytes actually read replaces the length reported earlier, so the
            // progress is measured against what is being sent.
            _upload->size = bytes.size();
            Json entry;
            std::exception_ptr uploadFailure;
            try {
                ProgressCallback progress = [self](qint64 sent, qint64) {
                    // The upload can go on after the composer is gone, and it can report again
                    // after _upload was reset.
                    if (!self || !self->_upload) return;
                    self->_upload->update(sent);
                    self->_uploadCard->setProgress(*self->_upload);
                };
                entry = co_await mail_compose_api::uploadAttachment(*session, file.name(), bytes,
                                                                    JsonValues(model->draft()).number("mailbox_id"),
                                                                    std::move(progress));
            } catch (...) {
                uploadFailure = std::current_exception();
            }
            if (!model) break;
            if (uploadFailure) {
                // Only an unreachable server leads to the offline route, where the file's content
                // is kept in the draft on the device. Any other refusal ends the batch. Offline
                // content has its own limit, which counts the attachments already there plus this
                // file.
                if (!mail::isUnreachable(uploadFailure)) std::rethrow_exception(uploadFailure);
                if (!offlineFits(JsonValues(model->draft()).value("attachments"), bytes.size())) throw FormatException(offlineMessage());
                entry = offlineEntry(file.name(), bytes, mailboxId);
            }
            // Taken even when the composer went meanwhile: the draft on the device keeps it.
            Json attachments = api::rows(JsonValues(model->draft()).value("attachments"));
            // The list was read again after the upload, so entries added since the start are kept.
            // The update is awaited, which means the next file finds this one in the draft.
            attachments.push_back(std::move(entry));
            Json change{{"attachments", std::move(attachments)}};
            co_await model->update(std::move(change));
            if (!self) break;
        }
        // Reached after success and after an early break. A failure skips it on purpose, so the
        // card stays and shows which file failed.
        if (self) _upload.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // The destructor saw _attaching and left the composition to this coroutine, which has now
        // finished with it.
        if (model && model->property("orphaned").toBool()) model->deleteLater();
        co_return;
    }
    if (failure) {
        const QString text = api::errorText(failure);
        if (_upload) {
            _upload->error = text;
            _upload->phase = UploadPhase::failed;
        }
        // Cleared before setError(), whose change signal can run refresh() at once; the form would
        // otherwise be drawn as still locked.
        _attaching = false;
        _model->setError(text);
    }
    _attaching = false;
    setEditorsReadOnly(_model->sending());
    refresh();
}

// Fits the overlay each time it appears and raises it, since widgets made later would otherwise
// lie over it.
void MailCompose::showDropOverlay(bool shown) {
    _dragging = shown;
    _dropOverlay->setGeometry(rect());
    _dropOverlay->setVisible(shown);
    if (shown) _dropOverlay->raise();
}

void MailCompose::dragEnterEvent(QDragEnterEvent *event) {
    // A drag without URLs, such as selected text, is not answered with the overlay.
    if (!takesFiles() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    showDropOverlay(true);
}

void MailCompose::dragLeaveEvent(QDragLeaveEvent *event) {
    showDropOverlay(false);
    QWidget::dragLeaveEvent(event);
}

void MailCompose::dropEvent(QDropEvent *event) {
    // A drop ends the drag without a leave event, so the overlay is removed here, before any of
    // the early returns.
    showDropOverlay(false);
    if (!takesFiles()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    try {
        // The file list is taken during the event, because its mime data does not outlive it; the
        // upload then works from its own copy. Reading it may throw, and the reason is shown in
        // the notice strip.
        QList<NamedFile> files = mail_compose_intake::droppedFiles(event->mimeData());
        async::spawn(attachFiles(std::move(files)));
    } catch (...) {
        _model->setError(api::errorText(std::current_exception()));
    }
}

// ---- The quoted message ---------------------------------------------------------------------

void MailCompose::toggleQuote() {
    // Changes only what is visible. The quote is saved with the message whether it is shown or
    // not.
    _showQuote = !_showQuote;
    refresh();
}

// Makes the quote editable by loading it into the rich text editor, from its HTML when there is
// any and from the plain text otherwise. From then on the editor is the source of the quote, and
// saveQuote() derives both the HTML and the text from it.
QCoro::Task<> MailCompose::editQuote() {
    if (locked() || _quoteEditing) co_return;
    QPointer self(this);
    try {
        if (!_quoteHtml.isEmpty()) {
            const Json found = mail_quote::quotedImageMarkers(_quoteHtml);
            // The markers are collected from the HTML before it becomes a delta, because
            // saveQuote() needs them to restore the quoted images when it writes HTML again.
            for (const auto &item : found.items()) _quoteImageMarkers[item.key()] = item.value();
            const Json document = co_await html_delta::toDeltaLater(_quoteHtml, bodyHtmlOptions());
            if (!self) co_return;
            // Filling the editor is not an edit by the user, so its change signals are held back.
            const QSignalBlocker block(_quotedEditor);
            _quotedEditor->setDelta(document);
        } else {
            const QSignalBlocker block(_quotedEditor);
            _quotedEditor->insertText(0, _quoteText);
        }
        // The starting point for saveQuote(). It is taken before _quoteEditing is set, so an
        // unchanged quote keeps its original HTML and is not replaced by a converted one.
        _quoteSnapshot = _quotedEditor->deltaText();
        _quoteEditing = true;
        _showQuote = true;
        refresh();
        saveLocal();
        _quotedEditor->setFocus();
        // Set directly as well, so that the toolbar acts on the quote even if the focus change is
        // not reported, for instance while the window is inactive.
        _quoteFocusedLast = true;
    } catch (...) {
        if (self) _model->setError(api::errorText(std::current_exception()));
    }
}

void MailCompose::saveQuote() {
    if (!_quoteEditing || !_ready || locked()) return;
    std::string snapshot = _quotedEditor->deltaText();
    // The change signal can come without a difference in content. Going on would replace the
    // original HTML by a converted one for nothing.
    if (snapshot == _quoteSnapshot) return;
    _quoteSnapshot = std::move(snapshot);
    _quoteText = trimmedEnd(_quotedEditor->plainText());
    const Json document = _quotedEditor->delta();
    // An emptied editor can still convert to empty markup, so the HTML is cleared outright when
    // there is neither text nor an image. Otherwise the saved markers are put back into the new
    // HTML.
    if (!_quoteText.isEmpty() || holdsEmbed(document)) {
        _quoteHtml = mail_quote::restoreQuotedImageMarkers(
            json::toQString(delta_html::canonicalToHtml(document, delta_html::Preset::Email)), _quoteImageMarkers);
    } else {
        _quoteHtml.clear();
    }
    // saveLocal() finds the quote changed and therefore writes the body as well; the HTML is again
    // left to the worker while typing goes on.
    saveLocal(Html::Later);
}

// ---- Showing a composer on its own ----------------------------------------------------------

namespace mail_compose {

// Shows a composer as a modal on the desktop and as a page elsewhere, and returns what finish()
// passes on: "sent:" with an id, "outbox", or nothing when it was closed without a result.
QCoro::Task<std::optional<QString>> openMailComposer(QWidget *context, Session &session, MailCompose::Options options) {
    if (!context) co_return std::nullopt;
    options.active = true;
    // With onClose empty, finish() goes through the Navigator, which is where the result awaited
    // below comes from. The other callbacks belong to a host that docks composers, and without
    // them the title bar has no Minimize or Expand.
    options.onClose = {};
    options.onMinimize = {};
    options.onExpand = {};
    options.onTitle = {};
    options.onServerDraft = {};
    QPointer<Session> owner(&session);
    // The options are copied into the function and the session is held weakly, since it may be
    // called later. If the session is gone by then an empty widget takes the composer's place.
    const std::function<QWidget *()> build = [owner, options] {
        return owner ? static_cast<QWidget *>(new MailCompose(*owner, options)) : new QWidget();
    };
    if (theme::desktopLayout(context)) {
        const QWidget *window = context->window();
        // Leaves 80 px of the window's height free: a window 900 px high gives 820. A window lower
        // than 80 px gives 0 and not a negative height.
        navigation::ModalOptions size{.width = 800, .height = std::max(0, window->height() - 80)};
        co_return co_await navigation::showOrvelModal<QString>(context, build, std::move(size));
    }
    Navigator *navigator = Navigator::of(context);
    if (!navigator) co_return std::nullopt;
    co_return co_await navigator->push<QString>(build());
}

} // namespace mail_compose
