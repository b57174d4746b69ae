/*
 * Lists the mail rules of one mailbox, turns mouse, keyboard and accessibility gestures on a row
 * into rule changes, and edits a single rule in a second dialog. Row gestures end in
 * MailRulesDialog::action(), which calls MailRules or opens the editor; the changed signal of
 * MailRules then brings showState(), which sets the widgets from it. In the editor the widgets
 * write straight into the form of MailRuleEditor, and build() remakes the condition and action
 * cards from that form when its structure changes. Work that waits runs as coroutines, so a
 * QPointer to the dialog is tested before the dialog is touched again.
 */
#include "features/mail/mail_rules_dialog.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/mail/mail_rules.h"
#include "features/mail/mail_look.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Awaits the end of a dialog opened window-modal, or, with closedByClickOutside, one that a click
// on the dimmed window closes.
QCoro::Task<> rulesDialogClosed(OrvelDialog *dialog, bool closedByClickOutside = false) {
    // Both lambdas hold copies of the completer, and the wait ends with whichever signal comes
    // first. A dialog destroyed along with its parent never emits finished, so without the
    // destroyed connection the awaiting coroutine would stay suspended.
    async::Completer<> done;
    QObject::connect(dialog, &QDialog::finished, [done]() mutable { done.complete(); });
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(); });
    if (closedByClickOutside) {
        dialog->openClosedByClickOutside();
    } else {
        dialog->open();
    }
    co_await done.future();
}

} // namespace

// Rows -------------------------------------------------------------------------------------------

QRect MailRuleDelegate::menuRect(const QRect &row) { return QRect(row.right() - 40, row.center().y() - 16, 32, 32); }

// The height is the same for every row, which is what lets the list turn on uniform item sizes.
// The width falls back to 600 when the view has not given the option a rectangle yet.
QSize MailRuleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width() > 0 ? option.rect.width() : 600, 56};
}

// Everything is placed from the row's edges. In a row 620 wide starting at 0, the icon covers 12
// to 31, so the text starts at 45; the row's right() is 619, the actions button starts at 579 and
// the text ends at 571, leaving 526 for the name before it is elided.
void MailRuleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    painter->save();
    const QWidget *view = option.widget;
    const theme::Theme &theme = theme::of(view);
    const QRect r = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) painter->fillRect(r, mail_look::canvas(view));
    const bool active = index.data(MailRulesModel::ActiveRole).toBool();
    const QColor muted = theme.muted();
    const QRect icon(r.left() + 12, r.center().y() - 10, 20, 20);
    icons::icon(active ? icons::kCheckCircle : icons::kDismissCircle, 20, active ? QColor::fromRgba(theme::kBrand) : muted)
        .paint(painter, icon);
    const int left = icon.right() + 14;
    const int right = menuRect(r).left() - 8;
    QFont font = option.font;
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(theme.color(theme.colors.onSurface));
    const QFontMetrics metrics(font);
    painter->drawText(QRect(left, r.top() + 8, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(mail_look::outsideText(index.data().toString()), Qt::ElideRight, right - left));
    // The same QFont object served the name above, so its weight has to be put back before it is
    // used for the summary line.
    font.setWeight(QFont::Normal);
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(muted);
    painter->drawText(QRect(left, r.top() + 28, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(MailRulesModel::SummaryRole).toString());
    // The list is disabled while the rules are busy, and the paler dots show that the button does
    // not answer then.
    const bool enabled = option.state & QStyle::State_Enabled;
    // The button's area is 32 by 32; taking 6 off each side leaves the 20 by 20 that the icon is
    // made for. The whole 32 stay clickable, since hit tests use menuRect() itself.
    icons::icon(icons::kMore, 20, enabled ? muted : muted.lighter(150)).paint(painter, menuRect(r).adjusted(6, 6, -6, -6));
    if (option.state & QStyle::State_HasFocus) {
        // The frame is drawn one pixel inside the row, so that the 1.5 wide pen is not cut off by
        // the neighbouring rows.
        painter->setPen(QPen(QColor::fromRgba(theme::kBrand), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    }
    // The separator takes the row's own last pixel line and is painted last, so the selection fill
    // does not cover it.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), mail_look::border(view));
    painter->restore();
}

// Rules dialog -----------------------------------------------------------------------------------

MailRulesDialog::MailRulesDialog(QWidget *context, Session &session, Json mailboxes)
    : OrvelDialog(context, QStringLiteral("Mail rules")), _session(&session), _mailboxes(std::move(mailboxes)),
      _rules(new MailRules(session, this)) {
    setObjectName(QStringLiteral("mailRulesDialog"));
    setPanelWidth(660, 660);
    QList<SelectItem> items;
    for (const Json &mailbox : api::rows(_mailboxes)) {
        const JsonValues values(mailbox);
        items.append({QVariant::fromValue(qint64(values.number("id"))), mail_look::outsideText(values.text("address"))});
    }
    // The lambdas below hold this guarded pointer instead of the bare one, and do nothing once the
    // dialog is gone.
    QPointer self(this);
    _mailbox = new OrvelSelect({.items = items,
                                .onChanged =
                                    [self](const QVariant &value) {
                                        if (self) async::spawn(self->_rules->setMailbox(value.toLongLong()));
                                    },
                                .label = QStringLiteral("Mailbox")},
                               this);
    _mailbox->setObjectName(QStringLiteral("mailRulesMailbox"));
    content()->addWidget(_mailbox);
    _progress = busyLine(this);
    content()->addWidget(_progress);
    // The callback given to the notice loads the rules again, so a failed load can be retried
    // without closing the dialog.
    _notice = new Notice(QString(), [self] {
        if (self) async::spawn(self->_rules->load());
    }, std::nullopt, this);
    _notice->setObjectName(QStringLiteral("mailRulesError"));
    content()->addWidget(_notice);
    // These two callbacks serve editRow() and openRowMenu(), through which assistive technology
    // acts on a row. Mouse and keyboard take other ways: the clicked signal and eventFilter().
    _list = new MailRuleList(
        [self](int row) {
            if (self && !self->_rules->busy()) async::spawn(self->action(self->_rules->model().rule(row), QStringLiteral("edit")));
        },
        [self](int row, QPoint at) {
            if (self) self->showMenu(row, at);
        },
        this);
    _list->setObjectName(QStringLiteral("mailRulesList"));
    _list->setAccessibleName(QStringLiteral("Mail rules"));
    _list->setModel(&_rules->model());
    _list->setItemDelegate(new MailRuleDelegate(_list));
    _list->setMouseTracking(true);
    // Holds only as long as MailRuleDelegate::sizeHint() gives all rows one height.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMinimumSize(620, 300);
    // Two filters are needed because the events arrive at different objects: mouse releases and
    // context menu requests at the viewport, key presses at the list itself.
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);
    // A click on a row edits it (Enter too, in the key filter below); the actions button has its own.
    connect(_list, &QListView::clicked, this, [self](const QModelIndex &index) {
        if (!self || self->_rules->busy() || !index.isValid()) return;
        async::spawn(self->action(self->_rules->model().rule(index.row()), QStringLiteral("edit")));
    });
    content()->addWidget(_list, 1);
    _empty = new EmptyState(QStringLiteral("No rules yet"), QStringLiteral("Create a rule to automatically organize incoming mail."),
                            icons::kMail, false, nullptr, this);
    content()->addWidget(_empty, 1);
    auto *close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("mailRulesClose"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    _newRule = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("New rule"), this);
    _newRule->setObjectName(QStringLiteral("mailRulesNew"));
    _newRule->setGlyph(icons::kAdd);
    connect(_newRule, &QAbstractButton::clicked, this, [self] {
        // An empty object stands for a rule that does not exist yet; the editor titles itself "New
        // rule" for it.
        if (self) async::spawn(self->action(Json::object(), QStringLiteral("edit")));
    });
    buttons()->addWidget(close);
    buttons()->addWidget(_newRule);
    // Connected before the first setMailbox() below, so that the changes it reports already reach
    // showState().
    connect(_rules, &Notifier::changed, this, &MailRulesDialog::showState);
    // With no mailboxes an empty object takes the place of the first one, since front() on an
    // empty array is undefined.
    const Json first = api::rows(_mailboxes).empty() ? Json::object() : api::rows(_mailboxes).front();
    const int64_t firstId = JsonValues(first).number("id");
    _mailbox->setValue(QVariant::fromValue(qint64(firstId)));
    async::spawn(_rules->setMailbox(firstId));
    _list->setFocus();
}

MailRulesDialog::~MailRulesDialog() = default;

// Sets all the widgets from MailRules and keeps no state of its own, so it can run after any
// change and as often as needed. The mailbox select is set back to the mailbox MailRules reports,
// which keeps the two in step.
void MailRulesDialog::showState() {
    const bool busy = _rules->busy();
    _mailbox->setEnabled(!busy);
    _mailbox->setValue(QVariant::fromValue(qint64(_rules->mailbox())));
    _progress->setVisible(busy);
    _notice->setMessage(_rules->error());
    _notice->setVisible(!_rules->error().isEmpty());
    const bool any = _rules->model().rowCount() > 0;
    _list->setVisible(any);
    _list->setEnabled(!busy);
    // "No rules yet" needs an idle state without an error; otherwise a list still loading, or one
    // that failed to load, would look like a mailbox without rules.
    _empty->setVisible(!any && !busy && _rules->error().isEmpty());
    // The editor fills its selects from the vocabulary, so a new rule has to wait until that has
    // arrived.
    _newRule->setEnabled(!busy && !_rules->vocabulary().empty());
}

// Runs one list action to its end. The rule and the key are taken by value because the coroutine
// outlives the caller's variables once it suspends. Nothing happens when the session is gone, when
// MailRules is busy, or for a key not handled here.
QCoro::Task<> MailRulesDialog::action(Json rule, QString key) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session || _rules->busy()) co_return;
    const int64_t id = JsonValues(rule).number("id");
    if (key == QLatin1String("edit")) {
        // The editor gets the folders of the current mailbox only; when no mailbox has its id, the
        // list stays empty and "move_to_folder" has nothing to offer.
        Json folders = Json::array();
        for (const Json &mailbox : api::rows(_mailboxes)) {
            if (JsonValues(mailbox).number("id") == _rules->mailbox()) folders = JsonValues(mailbox).list("folders");
        }
        auto *editor = new MailRuleEditDialog(this, *session, _rules->mailbox(), _rules->vocabulary(), rule, folders);
        // The editor deletes itself on closing, so its pointer must not be used after the wait
        // below.
        editor->setAttribute(Qt::WA_DeleteOnClose);
        co_await rulesDialogClosed(editor);
        // Reloads after a cancelled edit as well, since the wait does not tell how the editor was
        // closed. This dialog may have been destroyed meanwhile, hence the test.
        if (self) co_await _rules->load();
        co_return;
    }
    if (key == QLatin1String("delete")) {
        ConfirmDialog::Options options{.title = QStringLiteral("Delete mail rule?"),
                                       .message = mail_look::outsideText(JsonValues(rule).text("name")),
                                       .confirmLabel = QStringLiteral("Delete"),
                                       .name = QStringLiteral("mailRuleDelete")};
        const bool yes = co_await confirmAction(this, std::move(options));
        // The question can stay open for a long time, so the dialog is checked before _rules, one
        // of its members, is used. The id was read before the wait.
        if (!self || !yes) co_return;
        co_await _rules->remove(id);
    } else if (key == QLatin1String("toggle")) {
        co_await _rules->toggle(id);
    } else if (key == QLatin1String("up") || key == QLatin1String("down")) {
        // The step is relative to the present place: -1 moves the rule one place towards the top,
        // 1 one place towards the bottom.
        co_await _rules->move(id, key == QLatin1String("up") ? -1 : 1);
    }
}

// Ignores a row outside the model and does not open while MailRules is busy, when action() would
// drop the choice anyway.
void MailRulesDialog::showMenu(int row, const QPoint &at) {
    if (row < 0 || row >= _rules->model().rowCount() || _rules->busy()) return;
    // A copy, not a reference into the model: the chosen entry acts on the rule the menu was
    // opened for, even if the rows change while it is open.
    const Json rule = _rules->model().rule(row);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mailRuleActions"));
    menu.setAccessibleName(MailRuleList::kRuleActions);
    const bool active = JsonValues(rule).flag("is_active");
    const std::pair<QString, QString> entries[] = {{QStringLiteral("Edit"), QStringLiteral("edit")},
                                                   {active ? QStringLiteral("Disable") : QStringLiteral("Enable"), QStringLiteral("toggle")},
                                                   {QStringLiteral("Move up"), QStringLiteral("up")},
                                                   {QStringLiteral("Move down"), QStringLiteral("down")},
                                                   {QStringLiteral("Delete"), QStringLiteral("delete")}};
    QPointer self(this);
    for (const auto &[text, key] : entries) {
        // Each lambda takes its own copy of the rule and the key. The init capture is there
        // because key is a structured binding.
        connect(menu.addAction(text), &QAction::triggered, this, [self, rule, key = key] {
            if (self) async::spawn(self->action(rule, key));
        });
    }
    // The point comes in viewport coordinates from all callers, and the menu needs a global one.
    // exec() returns when the menu has closed, which is why the menu can live on the stack.
    menu.exec(_list->viewport()->mapToGlobal(at));
}

// Catches what the plain list would treat otherwise: the painted actions button, the context menu,
// and the keys for menu and edit. Events not handled here go on to the base class.
bool MailRulesDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = _list->indexAt(mouse->position().toPoint());
        if (index.isValid() && MailRuleDelegate::menuRect(_list->visualRect(index)).contains(mouse->position().toPoint())) {
            showMenu(index.row(), MailRuleDelegate::menuRect(_list->visualRect(index)).bottomLeft());
            // Consuming the release keeps the list from seeing it, so it emits no clicked signal.
            // Otherwise a click on the actions button would open the editor as well as the menu.
            return true;
        }
    }
    if (watched == _list->viewport() && event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = _list->indexAt(menuEvent->pos());
        if (index.isValid()) showMenu(index.row(), menuEvent->pos());
        // Consumed over the empty area below the rows too, where there is no rule to open a menu
        // for.
        return true;
    }
    if (watched == _list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The row's "Rule actions" from the keyboard: the Menu key or Shift+F10.
        if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier)) {
            const QModelIndex index = _list->currentIndex();
            if (index.isValid()) showMenu(index.row(), _list->visualRect(index).center());
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex index = _list->currentIndex();
            if (index.isValid() && !_rules->busy()) {
                async::spawn(action(_rules->model().rule(index.row()), QStringLiteral("edit")));
            }
            // Consumed even without a current row or while busy, so that Enter does not travel on
            // to the dialog, where it could press a default button.
            return true;
        }
    }
    return OrvelDialog::eventFilter(watched, event);
}

// Rule list ---------------------------------------------------------------------------------------

namespace {

// A rule row as assistive technology sees it: named by the rule, pressed to edit it, with the row's
// "Rule actions" as a second action.
class RuleRowAccessible : public AccessibleListRow<MailRuleList> {
public:
    using AccessibleListRow::AccessibleListRow;

    // A disabled list offers no actions. As showState() disables the list while the rules are
    // busy, assistive technology is held back at the same times as the mouse.
    QStringList actionNames() const override {
        if (!isValid() || !_view->isEnabled()) return {};
        return {pressAction(), MailRuleList::kRuleActions};
    }
    // Tests the row again, since it may have gone or the list may have been disabled after the
    // action names were read.
    void doAction(const QString &action) override {
        if (!isValid() || !_view->isEnabled()) return;
        if (action == pressAction()) _view->editRow(row());
        if (action == MailRuleList::kRuleActions) _view->openRowMenu(row());
    }
    // These only announce the keys; MailRulesDialog::eventFilter() handles them, so a change there
    // has to be made here too.
    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == pressAction()) return {QStringLiteral("Return")};
        if (action == MailRuleList::kRuleActions) return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
        return {};
    }
};

} // namespace

// Registering the interface here, in the constructor, puts it in place before anyone can ask for
// the accessible rows of this list.
MailRuleList::MailRuleList(std::function<void(int)> onEdit, std::function<void(int, QPoint)> onMenu, QWidget *parent)
    : QListView(parent), _onEdit(std::move(onEdit)), _onMenu(std::move(onMenu)) {
    AccessibleList<MailRuleList, RuleRowAccessible>::install();
}

void MailRuleList::setModel(QAbstractItemModel *model) {
    QListView::setModel(model);
    // Accessible rows are numbered by position: any change of the rows renumbers them.
    _accessibleRows.follow(model, this);
}

QAccessibleInterface *MailRuleList::rowAccessible(int row) const { return _accessibleRows.at<RuleRowAccessible>(this, row); }

// The row number can come from assistive technology and be out of date, so it is checked against
// the model before the callback gets it.
void MailRuleList::editRow(int row) const {
    if (_onEdit && model() && row >= 0 && row < model()->rowCount()) _onEdit(row);
}

void MailRuleList::openRowMenu(int row) const {
    if (!_onMenu || !model() || row < 0 || row >= model()->rowCount()) return;
    // The same point a mouse click on the button uses, so the menu opens in one place whichever
    // way it was asked for.
    _onMenu(row, MailRuleDelegate::menuRect(visualRect(model()->index(row, 0))).bottomLeft());
}

// The button is painted and has no widget to carry a tooltip, so the help event is matched against
// its rectangle. Off the rows the rectangle is empty and contains no point, which leads to
// hideText(). Passing the rectangle to showText() makes the tip vanish when the pointer leaves the
// button.
bool MailRuleList::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QRect button = index.isValid() ? MailRuleDelegate::menuRect(visualRect(index)) : QRect();
        if (button.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), kRuleActions, viewport(), button);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

// Rule editor ------------------------------------------------------------------------------------

MailRuleEditDialog::MailRuleEditDialog(QWidget *context, Session &session, int64_t mailboxId, Json vocabulary, Json rule,
                                       Json folders)
    : OrvelDialog(context, api::object(rule).empty() ? QStringLiteral("New rule") : QStringLiteral("Edit rule")),
      _editor(new MailRuleEditor(session, mailboxId, std::move(vocabulary), std::move(rule), this)),
      _folders(api::rows(folders)) {
    // The base class is initialized before the members, so the title could still read the rule
    // before _editor took it over by move.
    setObjectName(QStringLiteral("mailRuleEditor"));
    setPanelWidth(520, 520);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(420);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    QPointer self(this);
    _name = new OrvelInput({.label = QStringLiteral("Rule name"), .required = true, .autofocus = true,
                            .capitalization = OrvelInput::Capitalization::Sentences, .showCounter = false},
                           body);
    _name->setObjectName(QStringLiteral("mailRuleName"));
    _name->setText(_editor->form().name);
    // Followed only from here: the field also reports its text when it is made.
    connect(_name, &OrvelInput::textChanged, this, [self](const QString &text) {
        if (self) self->_editor->form().name = text;
    });
    column->addWidget(_name);
    column->addWidget(new QLabel(QStringLiteral("Match"), body));
    _match = select(mail_rules::choices(_editor->vocabulary(), "match_types"), _editor->form().match, [self](const QString &value) {
        if (self) self->_editor->form().match = value;
    });
    _match->setParent(body);
    _match->setObjectName(QStringLiteral("mailRuleMatch"));
    column->addWidget(_match);
    // Holds the cards and the two "Add" buttons and nothing else, so build() can empty it without
    // losing the name, the match type or the check boxes.
    _parts = new QWidget(body);
    _partsColumn = new QVBoxLayout(_parts);
    _partsColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_parts);
    _active = new QCheckBox(QStringLiteral("Enable rule"), body);
    _active->setObjectName(QStringLiteral("mailRuleActive"));
    _active->setChecked(_editor->form().active);
    connect(_active, &QCheckBox::toggled, this, [self](bool on) {
        if (self) self->_editor->form().active = on;
    });
    _stop = new QCheckBox(QStringLiteral("Stop processing after this rule matches"), body);
    _stop->setObjectName(QStringLiteral("mailRuleStop"));
    _stop->setChecked(_editor->form().stop);
    connect(_stop, &QCheckBox::toggled, this, [self](bool on) {
        if (self) self->_editor->form().stop = on;
    });
    column->addWidget(_active);
    column->addWidget(_stop);
    _notice = new Notice(QString(), {}, std::nullopt, body);
    _notice->setObjectName(QStringLiteral("mailRuleError"));
    column->addWidget(_notice);
    column->addStretch(1);
    scroll->setWidget(body);
    content()->addWidget(scroll);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    connect(_cancel, &QAbstractButton::clicked, this, &MailRuleEditDialog::reject);
    _save = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save rule"), this);
    _save->setObjectName(QStringLiteral("mailRuleSave"));
    connect(_save, &QAbstractButton::clicked, this, [self] {
        if (self) async::spawn(self->save());
    });
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_save);
    connect(_editor, &Notifier::changed, this, &MailRuleEditDialog::showState);
    // build() comes first because showState() walks _controls, which build() fills.
    build();
    showState();
}

MailRuleEditDialog::~MailRuleEditDialog() = default;

// QDialog sends Escape through reject() as well, so the test here covers more than the Cancel
// button, which is disabled during a save anyway.
void MailRuleEditDialog::reject() {
    // Nothing closes the editor while it saves.
    if (_editor->saving()) return;
    OrvelDialog::reject();
}

// Makes a select whose items carry the raw choice as value and a readable label as text; the
// change callback receives the raw choice. A current value missing from the choices leaves the
// select empty, while the form keeps that value until the user picks another. The dialog is only
// the first parent: adding the select to a layout moves it to that layout's widget.
OrvelSelect *MailRuleEditDialog::select(const QStringList &choices, const QString &current,
                                         std::function<void(const QString &)> change) {
    QList<SelectItem> items;
    for (const QString &choice : choices) items.append({choice, mail_rules::choiceLabel(choice)});
    auto *control = new OrvelSelect({.value = choices.contains(current) ? QVariant(current) : QVariant(),
                                     .items = items,
                                     .onChanged = [change](const QVariant &value) { change(value.toString()); }},
                                    this);
    return control;
}

// The condition and action cards, made again when one is added or removed.
void MailRuleEditDialog::build() {
    // The list holds bare pointers to widgets about to be deleted, and showState() would follow
    // them, so it is emptied first.
    _controls.clear();
    while (QLayoutItem *item = _partsColumn->takeAt(0)) {
        // Deletion has to wait for the event loop, because build() is often called from a signal
        // of a button or select inside these very cards. Deleting a card takes its inner layout
        // and controls along.
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    QPointer self(this);
    mail_rules::RuleForm &form = _editor->form();
    // Adds an empty card with its title and remove button, and returns the card's column for the
    // caller to append the controls to. The remove button joins _controls, so it is disabled
    // during a save like the rest.
    const auto card = [this](const QString &title, const QString &removeTip, std::function<void()> remove) {
        auto *frame = new QFrame(_parts);
        frame->setFrameShape(QFrame::StyledPanel);
        auto *column = new QVBoxLayout(frame);
        auto *head = new QHBoxLayout();
        auto *label = new QLabel(title, frame);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        head->addWidget(label, 1);
        auto *removeButton = new IconButton(icons::kDelete, removeTip, frame);
        connect(removeButton, &QAbstractButton::clicked, this, remove);
        _controls << removeButton;
        head->addWidget(removeButton);
        column->addLayout(head);
        _partsColumn->addWidget(frame);
        return column;
    };
    // The callbacks capture the position, so removing a card calls for new ones. With three
    // conditions, removing position 1 moves the last from 2 to 1; its old card would still write
    // to position 2, past the end, while the rebuilt one writes to 1 and is titled "Condition 2".
    for (size_t i = 0; i < form.conditions.size(); ++i) {
        QVBoxLayout *column = card(QStringLiteral("Condition %1").arg(i + 1), QStringLiteral("Remove condition"), [self, i] {
            if (!self) return;
            auto &f = self->_editor->form();
            f.conditions.erase(f.conditions.begin() + qsizetype(i));
            // The typed values sit in a list of their own, matched to the conditions by position.
            // Both must lose the same entry, or every later condition would get its neighbour's
            // value.
            f.values.removeAt(qsizetype(i));
            self->build();
            self->showState();
        });
        const JsonValues values(form.conditions[i]);
        OrvelSelect *field = select(mail_rules::choices(_editor->vocabulary(), "fields"), values.text("field"), [self, i](const QString &v) {
            if (self) self->_editor->form().conditions[i]["field"] = v.toStdString();
        });
        field->setAccessibleName(QStringLiteral("Condition %1 field").arg(i + 1));
        OrvelSelect *op = select(mail_rules::choices(_editor->vocabulary(), "operators"), values.text("operator"),
                                 [self, i](const QString &v) {
                                     if (self) self->_editor->form().conditions[i]["operator"] = v.toStdString();
                                 });
        op->setAccessibleName(QStringLiteral("Condition %1 operator").arg(i + 1));
        auto *value = new OrvelInput({.label = QStringLiteral("Value"), .showCounter = false}, _parts);
        value->setObjectName(QStringLiteral("mailRuleValue"));
        // value() gives an empty string when the list is shorter than the conditions, where an
        // index operator would fail.
        value->setText(form.values.value(qsizetype(i)));
        connect(value, &OrvelInput::textChanged, this, [self, i](const QString &text) {
            // A removed card lives on until the event loop deletes it and is still connected, so a
            // position past the end is ignored.
            if (self && qsizetype(i) < self->_editor->form().values.size()) self->_editor->form().values[qsizetype(i)] = text;
        });
        for (QWidget *control : std::initializer_list<QWidget *>{field, op, value}) {
            column->addWidget(control);
            _controls << control;
        }
    }
    auto *addCondition = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Add condition"), _parts);
    addCondition->setGlyph(icons::kAdd);
    connect(addCondition, &QAbstractButton::clicked, this, [self] {
        if (!self) return;
        // Only the form is extended here; the new card appears because build() reads the form
        // again. The button itself is replaced in the process.
        mail_rules::addCondition(self->_editor->form(), self->_editor->vocabulary());
        self->build();
        self->showState();
    });
    _partsColumn->addWidget(addCondition, 0, Qt::AlignLeft);
    _controls << addCondition;
    for (size_t i = 0; i < form.actions.size(); ++i) {
        QVBoxLayout *column = card(QStringLiteral("Action %1").arg(i + 1), QStringLiteral("Remove action"), [self, i] {
            if (!self) return;
            auto &f = self->_editor->form();
            f.actions.erase(f.actions.begin() + qsizetype(i));
            self->build();
            self->showState();
        });
        const JsonValues values(form.actions[i]);
        OrvelSelect *type = select(mail_rules::choices(_editor->vocabulary(), "actions"), values.text("type"), [self, i](const QString &v) {
            if (!self) return;
            // A value belongs to its kind of action: a folder id means nothing to another kind, so
            // it is cleared along with the change. The rebuild then adds or drops the folder
            // select.
            Json &action = self->_editor->form().actions[i];
            action["type"] = v.toStdString();
            action["value"] = "";
            self->build();
            self->showState();
        });
        type->setAccessibleName(QStringLiteral("Action %1 kind").arg(i + 1));
        column->addWidget(type);
        _controls << type;
        if (values.text("type") == QLatin1String("move_to_folder")) {
            QList<SelectItem> items;
            bool known = false;
            for (const Json &folder : _folders) {
                // The form keeps the folder as text, so the numeric id is turned into its decimal
                // string for comparing and storing: 42 becomes "42".
                const QString id = QString::number(JsonValues(folder).number("id"));
                known = known || id == values.text("value");
                items.append({id, mail_look::outsideText(JsonValues(folder).text("display_name"))});
            }
            // A folder no longer in the list leaves the select empty, so the missing target is
            // visible. The form's value stays as it was until a folder is picked.
            auto *folder = new OrvelSelect({.value = known ? QVariant(values.text("value")) : QVariant(),
                                            .items = items,
                                            .onChanged =
                                                [self, i](const QVariant &v) {
                                                    if (self) self->_editor->form().actions[i]["value"] = v.toString().toStdString();
                                                },
                                            .label = QStringLiteral("Folder")},
                                           _parts);
            folder->setObjectName(QStringLiteral("mailRuleFolder"));
            column->addWidget(folder);
            _controls << folder;
        }
    }
    auto *addAction = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Add action"), _parts);
    addAction->setGlyph(icons::kAdd);
    connect(addAction, &QAbstractButton::clicked, this, [self] {
        if (!self) return;
        mail_rules::addAction(self->_editor->form(), self->_editor->vocabulary());
        self->build();
        self->showState();
    });
    _partsColumn->addWidget(addAction, 0, Qt::AlignLeft);
    _controls << addAction;
}

// Changes only what is enabled and the error text, never the cards, so a failed save leaves the
// typed text in place.
void MailRuleEditDialog::showState() {
    const bool saving = _editor->saving();
    for (QWidget *control : _controls) control->setEnabled(!saving);
    for (QWidget *control : std::initializer_list<QWidget *>{_name, _match, _active, _stop, _cancel, _save}) {
        control->setEnabled(!saving);
    }
    _notice->setMessage(_editor->error());
    _notice->setVisible(!_editor->error().isEmpty());
}

QCoro::Task<> MailRuleEditDialog::save() {
    QPointer self(this);
    const bool saved = co_await _editor->save();
    // The dialog closes only after a successful save; otherwise it stays open with the error that
    // showState() puts in the notice.
    if (self && saved) accept();
}

namespace mail_rules_dialog {

QCoro::Task<> mailRules(QWidget *context, Session &session, Json mailboxes) {
    // Without a context widget no dialog is made and the coroutine completes at once.
    if (!context) co_return;
    auto *dialog = new MailRulesDialog(context, session, std::move(mailboxes));
    // The dialog frees itself on closing, so nothing may use the pointer after the wait below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await rulesDialogClosed(dialog, true);
}

} // namespace mail_rules_dialog
