/*
 * Shows the comments of one request with a composer under them, and keeps the list as tall as its
 * rows together. A record comes in through setRecord, which fills the model and calls refreshView;
 * changes of the sender and of the typed text lead to refreshView too, which works out texts,
 * visibility and enabled states anew from the record, the sender and the model. A post goes from
 * the button to the sender, and the callback given with it empties the field and asks for a
 * reload. In the list, offerSelection moves the one open body from row to row.
 */
#include "features/approvals/approval_comments.h"

#include "core/account/session.h"
#include "core/approvals/approval_comments.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/approvals/approval_comment_delegate.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr QRgb kPostedGreen = 0xFF28867B;

// Plain text, because a QLabel otherwise guesses the format and a value that looks like HTML would
// be shown as markup.
QLabel *commentsLabel(const QString &value, QWidget *parent, qreal size, int weight = 400) {
    auto *label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::styleLabel(label, [size, weight](const theme::Theme &theme) { return theme.text.bodyMedium.withSize(size).withWeight(weight); });
    return label;
}

} // namespace

ApprovalCommentList::ApprovalCommentList(QWidget *parent) : QListView(parent), _delegate(new ApprovalCommentDelegate(this)) {
    setObjectName(QStringLiteral("approvalCommentList"));
    setAccessibleName(QStringLiteral("Comments"));
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Editors open through offerSelection alone; openPersistentEditor needs no trigger.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events would come only while a button is held, and the body under a
    // hovering pointer would not open.
    setMouseTracking(true);
}

void ApprovalCommentList::offerSelection(const QModelIndex &index) {
    // The pointer beside the rows gives an invalid index and leaves the open body as it is; the
    // same row again returns here, so a stream of move events does not reopen the editor.
    if (!index.isValid() || index == _selectable) return;
    if (_selectable.isValid()) {
        // A selection being made or copied stays where it is, until a press elsewhere lets it go.
        const auto *open = qobject_cast<const QTextEdit *>(indexWidget(_selectable));
        if (open && open->textCursor().hasSelection()) return;
        // Closed while _selectable still names the old row, for afterwards nothing would lead to
        // its editor. A removed row makes the persistent index invalid and skips this block.
        closePersistentEditor(_selectable);
    }
    _selectable = index;
    openPersistentEditor(index);
}

void ApprovalCommentList::mousePressEvent(QMouseEvent *event) {
    // A press beside the open body ends its selection, as a press beside any text does.
    if (auto *open = qobject_cast<QTextEdit *>(indexWidget(_selectable))) {
        QTextCursor cursor = open->textCursor();
        cursor.clearSelection();
        open->setTextCursor(cursor);
    }
    QListView::mousePressEvent(event);
    // The selection was cleared above, so offerSelection's check no longer holds the open body
    // back and the pressed row takes over.
    offerSelection(indexAt(event->position().toPoint()));
}

void ApprovalCommentList::mouseMoveEvent(QMouseEvent *event) {
    QListView::mouseMoveEvent(event);
    offerSelection(indexAt(event->position().toPoint()));
}

void ApprovalCommentList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    offerSelection(current);
}

// Adds up the row heights at the viewport's width, or at 400 when it has none yet. Rows of 60, 80
// and 100 px give 240 + 2 = 242; without a model the height is 2.
QSize ApprovalCommentList::sizeHint() const {
    int height = 0;
    if (QAbstractItemModel *rows = model()) {
        const int width = viewport()->width() > 0 ? viewport()->width() : 400;
        for (int row = 0; row < rows->rowCount(); ++row) height += _delegate->heightFor(rows->index(row, 0), width);
    }
    return {QListView::sizeHint().width(), height + 2};
}

void ApprovalCommentList::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    const int wanted = sizeHint().height();
    // The width decides how bodies wrap and so the height. Setting it brings another resize event,
    // which finds the wanted height in place and stops here, so the two do not call each other
    // without end.
    if (height() != wanted) {
        setFixedHeight(wanted);
        scheduleDelayedItemsLayout();
    }
}

void ApprovalCommentList::keyPressEvent(QKeyEvent *event) {
    // Copy on the list itself takes the current comment whole; its body's own view copies a part.
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        QApplication::clipboard()->setText(currentIndex().data(ApprovalCommentsModel::BodyRole).toString());
        return;
    }
    QListView::keyPressEvent(event);
}

ApprovalComments::ApprovalComments(Session &session, const Json &record, std::function<void()> refresh, bool enabled,
                                   QWidget *parent)
    : QWidget(parent), _session(&session), _record(record), _refresh(std::move(refresh)), _enabled(enabled),
      _model(new ApprovalCommentsModel(this)), _sender(new ApprovalCommentSender(this)) {
    // The name is the key and is set only here: a record given to setRecord later must be of the
    // same request.
    setObjectName(keyOf(record));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _title = commentsLabel(QString(), body, 14, 600);
    _start = commentsLabel(QStringLiteral("Start the discussion."), body, 13);
    _list = new ApprovalCommentList(body);
    _list->setModel(_model);
    // A changed model sends the list no resize event, so its height is fitted here when rows come,
    // go or change.
    const auto fit = [this] {
        _list->setFixedHeight(_list->sizeHint().height());
        _list->doItemsLayout();
    };
    connect(_model, &QAbstractItemModel::rowsInserted, this, fit);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, fit);
    connect(_model, &QAbstractItemModel::dataChanged, this, fit);
    _notice = new Notice(QString(), {}, QMargins(0, 0, 0, 0), body);
    _success = commentsLabel(QString(), body, 12);
    theme::styleLabel(_success, [](const theme::Theme &theme) {
        return theme.text.bodyMedium.withSize(12).withColor(QColor::fromRgba(kPostedGreen));
    });
    _success->setObjectName(QStringLiteral("commentPosted"));
    column->addWidget(_title);
    column->addWidget(_start);
    column->addWidget(_list);
    column->addWidget(_notice);
    column->addWidget(_success);

    _composer = new QWidget(body);
    auto *composer = new QVBoxLayout(_composer);
    composer->setContentsMargins(0, 0, 0, 0);
    composer->setSpacing(8);
    _input = new OrvelInput({.label = QStringLiteral("Add a comment"),
                             .hint = QStringLiteral("Share context for this request"),
                             .capitalization = OrvelInput::Capitalization::Sentences,
                             .showLabel = true,
                             .showCounter = true,
                             .maxLines = 4,
                             .maxLength = approval_comments::kMaxLength},
                            _composer);
    composer->addWidget(_input);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    _button = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Post comment"), _composer);
    _button->setGlyph(0xF19C, 15);
    actions->addStretch();
    actions->addWidget(_button);
    composer->addLayout(actions);
    column->addWidget(_composer);
    outer->addWidget(new ContentCard(body, {.margin = QMargins(0, 0, 0, 0)}, this));

    connect(_button, &QAbstractButton::clicked, this, [this] { async::spawn(post()); });
    connect(_sender, &ApprovalCommentSender::changed, this, &ApprovalComments::refreshView);
    // After every widget exists: the input reports its first text while it is built.
    connect(_input, &OrvelInput::textChanged, this, &ApprovalComments::refreshView);
    // Last, because it fills the model and runs refreshView, which touches the widgets made above.
    setRecord(record, enabled);
}

QString ApprovalComments::keyOf(const Json &record) {
    const JsonValues values(record);
    return QStringLiteral("comments-") + values.text("type") + QLatin1Char(':') + QString::number(values.number("id"));
}

bool ApprovalComments::wanted() const {
    return approval_comments::canComment(_record) || !JsonValues(_record).list("comments").empty();
}

// False also while a post runs or its outcome is unknown: the draft and its visibility are then
// locked, so that a retry sends the same comment.
bool ApprovalComments::editable() const {
    return _enabled && !_session->isClosed() && !_sender->posting() && !_sender->uncertain();
}

void ApprovalComments::setRecord(const Json &record, bool enabled) {
    _record = record;
    _enabled = enabled;
    _model->setComments(JsonValues(_record).list("comments"));
    refreshView();
}

void ApprovalComments::refreshView() {
    const JsonValues values(_record);
    setVisible(wanted());
    const int count = _model->rowCount();
    _title->setText(QStringLiteral("Comments · ") + QString::number(count));
    _start->setVisible(count == 0);
    _list->setVisible(count > 0);
    _notice->setMessage(_sender->error());
    _success->setText(_sender->success());
    _success->setVisible(!_sender->success().isEmpty());
    if (!_sender->success().isEmpty() && _announced != _sender->success()) {
        // Said once when it appears, as a live region would.
        QAccessibleEvent said(_success, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&said);
    }
    // Stored outside the condition: once the sender's text is cleared this is empty again, and the
    // same text is announced anew the next time it appears.
    _announced = _sender->success();

    const bool canComment = approval_comments::canComment(_record);
    _composer->setVisible(canComment);
    const bool editing = editable();
    _input->setEnabled(editing);
    const bool holdsInternal = _sender->visibility() == QLatin1String(approval_comments::kApproversOnly);
    // With can_comment_internal off and approvers-only still held, the select shows; once everyone
    // is picked, holdsInternal is false and the next refresh hides it.
    const bool showSelect = canComment && (values.flag("can_comment_internal") || holdsInternal);
    if (showSelect && !_select) {
        QPointer<ApprovalCommentSender> sender = _sender;
        _select = new OrvelSelect({.value = _sender->visibility(),
                                   .items = {{QString::fromLatin1(approval_comments::kEveryone), QStringLiteral("All participants")},
                                             {QString::fromLatin1(approval_comments::kApproversOnly), QStringLiteral("Approvers only")}},
                                   .onChanged = [sender](const QVariant &value) {
                                       if (sender) sender->setVisibility(value.toString());
                                   },
                                   .hint = QStringLiteral("Search options")},
                                  _composer);
        _select->setFixedWidth(190);
        _select->setAccessibleName(QStringLiteral("Comment visibility"));
        // Item 0 of the composer's layout is the input and item 1 the button row; an item added
        // before that row would make this cast wrong. The select goes in front of the stretch,
        // which keeps the button at the far end.
        auto *actions = static_cast<QHBoxLayout *>(_composer->layout()->itemAt(1)->layout());
        actions->insertWidget(0, _select);
        // The select is made after the button and would otherwise come after it in the tab order.
        setTabOrder(_input, _select);
        setTabOrder(_select, _button);
    }
    if (_select) {
        _select->setVisible(showSelect);
        _select->setEnabled(editing);
        if (_select->value().toString() != _sender->visibility()) _select->setValue(_sender->visibility());
    }
    _button->setText(_sender->posting()     ? QStringLiteral("Posting…")
                     : _sender->uncertain() ? QStringLiteral("Retry comment")
                                            : QStringLiteral("Post comment"));
    // Unlike editable(), this lets an uncertain post through, since the button is then the way to
    // retry it.
    _button->setEnabled(_enabled && !_session->isClosed() && !_sender->posting() && approval_comments::postable(_input->text()));
}

// The view can be destroyed while the post is awaited, so the callback checks self before it
// touches anything. The field is emptied before the reload is asked for, and keeps its text when
// posted is not called.
QCoro::Task<> ApprovalComments::post() {
    QPointer self(this);
    QPointer<ApprovalCommentSender> sender = _sender;
    const std::function<void()> posted = [self] {
        if (!self) return;
        self->_input->setText(QString());
        if (self->_refresh) self->_refresh();
    };
    co_await sender->post(*_session, _record, _input->text(), _enabled, posted);
}
