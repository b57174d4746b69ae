/*
 * Loads one finance record and draws it as a page of notices, header fields, amounts, a line list
 * and action buttons. The awaiting methods change the shared state (the record, the loading flag,
 * the load error) and then call redraw, which turns that state and the action draft into widgets;
 * a change of the draft leads there too. Redraw throws away and rebuilds what lies above and below
 * the list, while the list itself stays and has its model updated in place. Code that resumes
 * after a wait checks that the view still exists before it touches the state.
 */
#include "features/finance_documents/finance_document_view.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/business_common/money.h"
#include "core/finance_documents/finance_document_draft.h"
#include "core/finance_draft/finance_draft.h"
#include "core/finance_documents/finance_document_requests.h"
#include "features/finance_documents/finance_document_editor.h"
#include "features/finance_widgets/finance_widgets.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <vector>

namespace {

// The row heights serve both the delegate's size hint and the list's fixed height in redraw, so
// the two places agree on how many whole rows fit. Journal rows are taller because their amount
// takes two lines.
constexpr int kViewLineHeight = 56;
constexpr int kViewJournalLineHeight = 64;
// Longer documents scroll inside the list, which keeps the height of this many rows.
constexpr int kViewLinesShown = 10;

struct ViewHeaderField {
    const char *key;
    const char *label;
};

// The order here is the order on screen. A key whose text is empty in the record is skipped by
// redraw, so one table serves the different kinds of document.
constexpr std::array kViewHeaderFields{
    ViewHeaderField{"date", "Date"},           ViewHeaderField{"transfer_date", "Transfer date"},
    ViewHeaderField{"receive_date", "Receive date"}, ViewHeaderField{"payee", "Payee"},
    ViewHeaderField{"payer", "Payer"},         ViewHeaderField{"from", "From bank"},
    ViewHeaderField{"to", "To bank"},          ViewHeaderField{"bank_account", "Bank account"},
    ViewHeaderField{"reference", "Reference"}, ViewHeaderField{"description", "Description"},
    ViewHeaderField{"remarks", "Remarks"},     ViewHeaderField{"exchange_rate", "Exchange rate"},
    ViewHeaderField{"posted_by", "Posted by"},
};

// The value under the key unless it is absent or null; then the one under the fallback key.
const Json &viewValueOr(const JsonValues &values, std::string_view key, std::string_view fallback) {
    // Null alone leads to the fallback: a total of 0 is a value and is shown as 0, not replaced by
    // the amount.
    const Json &value = values.value(key);
    return value.is_null() ? values.value(fallback) : value;
}

// Dropping the empty parts first avoids stray separators: a description without dims gives just
// the description, and two empty parts give an empty string.
QString viewJoin(const QStringList &parts, const QString &separator) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty()) kept << part;
    return kept.join(separator);
}

// The record's lines as rows of ready-made texts: a long journal scrolls without re-reading JSON.
class ViewLinesModel : public QAbstractListModel {
public:
    // Custom roles start above Qt::UserRole so that they can't collide with the roles Qt defines.
    enum Role { SubtitleRole = Qt::UserRole + 1, AmountRole };

    using QAbstractListModel::QAbstractListModel;

    // Makes the new rows completely before touching the shown ones, then tells the list only what
    // differs, compared by position. A model reset would lose the scroll place; this way a redraw
    // with unchanged lines emits nothing. A line inserted in the middle counts as a change of the
    // rows after it plus one row added at the end.
    void setLines(const Json &record, bool journal) {
        const JsonValues values(record);
        const QString currency = values.text("currency_code");
        std::vector<Line> lines;
        const Json list = values.list("lines");
        lines.reserve(list.size());
        for (const Json &line : list) {
            const JsonValues item(line);
            Line made;
            // The target names the line; the account stands in when the target is empty. The
            // description and the memo below are paired in the same way.
            made.title = item.text("target");
            if (made.title.isEmpty()) made.title = item.text("account");
            QString description = item.text("description");
            if (description.isEmpty()) description = item.text("memo");
            made.subtitle = viewJoin({description, item.text("dims")}, QStringLiteral(" · "));
            // A journal line shows both sides, debit above credit. The line break is part of the
            // text: the delegate measures the two halves apart, and the accessible text turns the
            // break into a comma.
            if (journal) {
                made.amount = money::formatMoney(item.value("debit"), currency) + QStringLiteral(" DR\n") +
                              money::formatMoney(item.value("credit"), currency) + QStringLiteral(" CR");
            } else {
                // A line's own currency wins over the record's, so an amount in another currency
                // isn't labelled with the document's one.
                const QString own = item.text("currency_code");
                made.amount = money::formatMoney(item.value("amount"), own.isEmpty() ? currency : own);
            }
            lines.push_back(std::move(made));
        }
        // The number of positions present both before and after. From 5 rows to 3 it is 3: rows 3
        // to 4 are removed, then 0 to 2 compared. From 3 rows to 5 it is also 3: rows 0 to 2 are
        // compared, then 3 to 4 inserted.
        const int common = std::min(int(lines.size()), int(_lines.size()));
        // Shrinking comes first. The begin and end calls must enclose the change of the vector,
        // since attached views rely on rowCount matching what was announced; the last row is given
        // inclusively, hence the minus one.
        if (int(_lines.size()) > int(lines.size())) {
            beginRemoveRows({}, int(lines.size()), int(_lines.size()) - 1);
            _lines.resize(lines.size());
            endRemoveRows();
        }
        for (int i = 0; i < common; ++i) {
            // Equal rows are left alone, so the list repaints just the rows whose texts changed.
            if (_lines[size_t(i)] == lines[size_t(i)]) continue;
            _lines[size_t(i)] = lines[size_t(i)];
            Q_EMIT dataChanged(index(i), index(i));
        }
        // When the list grows nothing was removed above, so the old size equals common and the new
        // tail starts exactly there.
        if (lines.size() > _lines.size()) {
            beginInsertRows({}, int(_lines.size()), int(lines.size()) - 1);
            _lines.insert(_lines.end(), lines.begin() + common, lines.end());
            endInsertRows();
        }
    }

    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_lines.size()); }

    QVariant data(const QModelIndex &index, int role) const override {
        // An index that is invalid, out of range, from another model or below a row gets an empty
        // value, so the vector access that follows stays within bounds.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        const Line &line = _lines[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole: return line.title;
        case Qt::AccessibleTextRole:
            // Read aloud as one phrase: title, subtitle, debit, credit, with commas between. The
            // amount is copied first because replace works in place and the stored line must keep
            // its line break.
            return viewJoin({line.title, line.subtitle, QString(line.amount).replace(QLatin1Char('\n'), QStringLiteral(", "))},
                                QStringLiteral(", "));
        case SubtitleRole: return line.subtitle;
        case AmountRole: return line.amount;
        default: return {};
        }
    }

private:
    struct Line {
        QString title, subtitle, amount;
        // Compares the finished texts, which are what the user sees: a change in the JSON that
        // alters none of the three doesn't cause a repaint.
        bool operator==(const Line &other) const {
            return title == other.title && subtitle == other.subtitle && amount == other.amount;
        }
    };
    std::vector<Line> _lines;
};

// Paints a row directly instead of giving it widgets, so a long journal costs little: title over
// subtitle on the left, the amount on the right, a thin rule below. It expects ViewLinesModel's
// roles.
class ViewLineDelegate : public QStyledItemDelegate {
public:
    ViewLineDelegate(bool journal, QObject *parent) : QStyledItemDelegate(parent), _journal(journal) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        // The height depends on the kind of document and not on the row, which the list's uniform
        // item sizes setting requires. The width is kept at 1 or more in case the option's
        // rectangle is still empty.
        return {std::max(1, option.rect.width()), _journal ? kViewJournalLineHeight : kViewLineHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const theme::Theme &t = theme::of(option.widget);
        // The painter is shared with the other rows, so its font and pen are put back at the end.
        painter->save();
        // The list allows no selection, so the focus state is what marks the current row for a
        // keyboard user.
        if (option.state & (QStyle::State_HasFocus | QStyle::State_Selected)) {
            QColor fill = t.color(t.colors.primary);
            fill.setAlphaF(0.08);
            painter->fillRect(option.rect, fill);
        }
        const QRectF inner = QRectF(option.rect).adjusted(12, 8, -12, -8);
        const QString amount = index.data(ViewLinesModel::AmountRole).toString();
        const QFontMetricsF metrics(option.font);
        qreal amountWidth = 0;
        // The widest part decides: a journal's debit and credit are measured separately, as one
        // string with a line break would not give the width of either.
        for (const QString &part : amount.split(QLatin1Char('\n'))) amountWidth = std::max(amountWidth, metrics.horizontalAdvance(part));
        // At most half of the row goes to the amount, so the texts keep some room. With 400
        // inside, an amount 90 wide takes 92 and leaves 400 - 92 - 12 = 296 for the texts; one 300
        // wide is held to 200 and leaves 188.
        amountWidth = std::min(amountWidth + 2, inner.width() / 2);
        const QRectF text(inner.left(), inner.top(), inner.width() - amountWidth - 12, inner.height());
        QFont strong = option.font;
        strong.setWeight(QFont::DemiBold);
        painter->setFont(strong);
        painter->setPen(t.color(t.colors.onSurface));
        // The title is shortened with the metrics of the bold font it is drawn in; those of the
        // plain font would misjudge its width.
        painter->drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2),
                          int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                          QFontMetricsF(strong).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->setFont(option.font);
        painter->setPen(t.muted());
        painter->drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2),
                          int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                          metrics.elidedText(index.data(ViewLinesModel::SubtitleRole).toString(), Qt::ElideRight, text.width()));
        painter->setPen(t.color(t.colors.onSurface));
        // Without the single line flag the line break takes effect, which puts a journal's credit
        // under its debit.
        painter->drawText(QRectF(inner.right() - amountWidth, inner.top(), amountWidth, inner.height()),
                          int(Qt::AlignRight | Qt::AlignVCenter), amount);
        painter->setPen(t.outline());
        painter->drawLine(QPointF(option.rect.left() + 12, option.rect.bottom()),
                          QPointF(option.rect.right() - 12, option.rect.bottom()));
        painter->restore();
    }

private:
    bool _journal;
};

// Plain text is forced because the texts come from records: QLabel would otherwise guess the
// format and might render a value that looks like markup. The label has no parent until a layout
// takes it.
QLabel *viewLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A header field: the label above its selectable value.
QWidget *viewFieldPair(const QString &key, const QString &label, const QString &value) {
    auto *pair = new QWidget;
    auto *layout = new QVBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *title = viewLabel(label);
    theme::styleLabel(title, [](const theme::Theme &t) { return t.text.labelMedium.withColor(t.muted()); });
    QLabel *shown = viewLabel(value);
    shown->setObjectName(QStringLiteral("financeField-") + key);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set after the interaction flags, since QLabel picks a focus policy of its own when those
    // change. The strong policy lets the Tab key reach the value, so it can be selected without a
    // mouse.
    shown->setFocusPolicy(Qt::StrongFocus);
    shown->setAccessibleName(label);
    shown->setAccessibleDescription(value);
    theme::styleLabel(shown, [](const theme::Theme &t) { return t.text.bodyLarge.withColor(t.color(t.colors.onSurface)); });
    layout->addWidget(title);
    layout->addWidget(shown);
    return pair;
}

} // namespace

// What outlives a single redraw: the loaded data, the draft and pointers to the widgets. It
// doesn't own the widgets; they belong to their Qt parents, and those inside the two content
// widgets are replaced by redraw.
class FinanceDocumentView::State {
public:
    State(Session &session, FinanceDocument kind, int64_t recordId) : session(&session), kind(kind), recordId(recordId) {}

    // Becomes null if the session goes away first, for instance while a load is waiting, so it is
    // checked before use.
    QPointer<Session> session;
    FinanceDocument kind;
    int64_t recordId;
    std::shared_ptr<FinanceDraft> action;
    // Empty until a first read succeeds, and redraw takes emptiness as nothing to show. A failed
    // reload leaves the previous record in place, shown together with the error.
    Json record = Json::object();
    // True from the start, so the redraw in the constructor shows the progress line and not an
    // empty page.
    bool loading = true;
    QString loadError;
    // Whether the view has placed the keyboard focus once. Later redraws then move it only when
    // they destroy the widget that had it.
    bool focused = false;

    QLabel *title = nullptr;
    IconButton *reload = nullptr;
    QProgressBar *progress = nullptr;
    QWidget *body = nullptr;
    QVBoxLayout *top = nullptr;      // notices, the stored action, retry, status and amounts
    QWidget *topContent = nullptr;
    QWidget *linesSection = nullptr; // kept: a long list keeps its scroll place
    QListView *lines = nullptr;
    ViewLinesModel *linesModel = nullptr;
    QVBoxLayout *bottom = nullptr;   // the action buttons
    QWidget *bottomContent = nullptr;
    // Points into the two content widgets, so it is cleared whenever they are deleted. The order
    // matters: the first enabled button receives the focus.
    QList<QAbstractButton *> buttons;

    QString number() const {
        // Until the record is read, or when it has no number, the id stands in: record 42 is shown
        // as #42.
        const QString shown = JsonValues(record).text("number");
        return shown.isEmpty() ? QStringLiteral("#") + QString::number(recordId) : shown;
    }
    QString recordPath() const { return finance_document::recordPath(kind, recordId); }
};

FinanceDocumentView::FinanceDocumentView(Session &session, FinanceDocument kind, int64_t recordId, QWidget *parent)
    : QWidget(parent), _state(new State(session, kind, recordId)) {
    setObjectName(QStringLiteral("financeDocumentView"));
    State &s = *_state;
    s.action = FinanceDraft::of(session, FinanceDocumentDraft::actionDraftId(kind, recordId));
    // The draft can change through another view of the same record, so the page follows its signal
    // as well as its own calls.
    connect(s.action.get(), &FinanceDraft::changed, this, &FinanceDocumentView::redraw);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(24, 16, 24, 8);
    s.title = viewLabel({});
    s.title->setObjectName(QStringLiteral("financeDocumentTitle"));
    theme::styleLabel(s.title, [](const theme::Theme &t) { return t.text.titleLarge.withColor(t.color(t.colors.onSurface)); });
    bar->addWidget(s.title, 1);
    s.reload = new IconButton(icons::kRetry, QStringLiteral("Reload document"));
    s.reload->setObjectName(QStringLiteral("financeReloadDocument"));
    connect(s.reload, &QAbstractButton::clicked, this, [this] { async::spawn(load()); });
    bar->addWidget(s.reload);
    outer->addLayout(bar);
    s.progress = busyLine(this, QStringLiteral("Loading document"));
    outer->addWidget(s.progress);

    // The title bar and the progress line stay outside the scroll area, so reloading remains
    // within reach however far the page is scrolled.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    s.body = new QWidget;
    auto *column = new QVBoxLayout(s.body);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(16);
    // This layout and the bottom one are fixed slots around the list. Redraw swaps the single
    // widget in each, so the list between them never has to be taken out and put back.
    s.top = new QVBoxLayout;
    s.top->setContentsMargins(0, 0, 0, 0);
    column->addLayout(s.top);

    s.linesModel = new ViewLinesModel(this);
    s.lines = new QListView;
    s.lines->setObjectName(QStringLiteral("financeDocumentLines"));
    s.lines->setAccessibleName(QStringLiteral("Document lines"));
    s.lines->setModel(s.linesModel);
    // The view doesn't take ownership of a delegate, hence the list as its parent.
    s.lines->setItemDelegate(new ViewLineDelegate(kind == FinanceDocument::Journals, s.lines));
    s.lines->setUniformItemSizes(true);
    s.lines->setFrameShape(QFrame::NoFrame);
    s.lines->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    s.lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s.lines->setSelectionMode(QAbstractItemView::NoSelection);
    s.lines->setFocusPolicy(Qt::StrongFocus);
    s.linesSection = new FinanceSection(QStringLiteral("Document lines"), s.lines);
    column->addWidget(s.linesSection);
    s.bottom = new QVBoxLayout;
    s.bottom->setContentsMargins(0, 0, 0, 0);
    column->addLayout(s.bottom);
    column->addStretch(1);
    scroll->setWidget(s.body);
    outer->addWidget(scroll, 1);

    // Fills the title and hides the empty body before the first read begins.
    redraw();
    async::spawn(load());
}

FinanceDocumentView::~FinanceDocumentView() {
    // The draft is shared with any other view of the record: this one only lets go of it.
    disconnect(_state->action.get(), nullptr, this, nullptr);
    // Must come after the disconnect: a change of the draft arriving later would run redraw on a
    // deleted state. The child widgets are destroyed afterwards by QWidget.
    delete _state;
}

FinanceDocument FinanceDocumentView::kind() const { return _state->kind; }
int64_t FinanceDocumentView::recordId() const { return _state->recordId; }
const Json &FinanceDocumentView::record() const { return _state->record; }
bool FinanceDocumentView::loading() const { return _state->loading; }
const QString &FinanceDocumentView::loadError() const { return _state->loadError; }
const std::shared_ptr<FinanceDraft> &FinanceDocumentView::actionDraft() const { return _state->action; }
QLabel *FinanceDocumentView::titleLabel() const { return _state->title; }
IconButton *FinanceDocumentView::reloadButton() const { return _state->reload; }
QListView *FinanceDocumentView::linesView() const { return _state->lines; }

// Matches the whole text exactly. While the record is loading the list is empty, so the answer is
// null; a disabled button is still found.
QAbstractButton *FinanceDocumentView::button(const QString &text) const {
    for (QAbstractButton *shown : _state->buttons)
        if (shown->text() == text) return shown;
    return nullptr;
}

bool FinanceDocumentView::accepts(FinanceDocument kind, int64_t recordId, const Json &reply) {
    const Json record = JsonValues(reply).obj(finance_document::recordKey(kind).toStdString());
    const JsonValues values(record);
    return values.number("id") == recordId && !values.text("status").isEmpty();
}

// Restores the draft first and reads the record second, so the page that appears already knows
// about a stored action. The draft is held in a local shared pointer, which keeps it alive if the
// view is destroyed during the wait.
QCoro::Task<> FinanceDocumentView::load() {
    QPointer self(this);
    const QPointer<Session> session = _state->session;
    const std::shared_ptr<FinanceDraft> action = _state->action;
    if (!session) co_return;
    _state->loading = true;
    _state->loadError.clear();
    redraw();
    try {
        co_await action->load(Json::object());
    } catch (...) {
        // An unreadable stored action leaves the draft broken: it shows its stored text and the
        // offer to discard it, and its actions stay disabled. The record is still worth showing.
    }
    if (!self) co_return;
    // The failure is kept rather than handled in the catch block, so the check that the view still
    // exists comes before any use of its state, on success and on failure alike.
    std::exception_ptr failure;
    Json reply;
    try {
        // Checked again because the session may have closed or gone while the draft was being
        // restored.
        if (!session || session->isClosed()) co_return;
        reply = co_await finance_document::recordReply(*session, _state->kind, _state->recordId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // The record is not touched here, so an earlier one stays on screen under the error.
        _state->loadError = api::errorText(failure);
    } else {
        _state->record = JsonValues(reply).obj(finance_document::recordKey(_state->kind).toStdString());
    }
    _state->loading = false;
    redraw();
}

// Nothing is sent unless the user confirms and the draft is editable both before and after the
// question. The action's name is also the last part of the request path.
QCoro::Task<> FinanceDocumentView::mutate(QString action) {
    QPointer self(this);
    const std::shared_ptr<FinanceDraft> draft = _state->action;
    if (!draft->editable()) co_return;
    QString word = action;
    // Capitalises the first letter for the title, so "post" begins it as "Post"; the guard keeps
    // an empty action from being indexed.
    if (!word.isEmpty()) word[0] = word[0].toUpper();
    const QString title = word + QLatin1Char(' ') + finance_document::noun(_state->kind).toLower() + QLatin1Char('?');
    const QString message = QStringLiteral("Apply this action to ") + _state->number() +
                            QStringLiteral("? The server will check its status and posting period.");
    const bool confirmed = co_await finance_widgets::financeConfirm(this, title, message);
    // The dialog may stay open for long. Meanwhile the view may be destroyed, or the shared draft
    // may take up another action, so both are checked again.
    if (!self || !confirmed || !draft->editable()) co_return;
    const FinanceDocument kind = _state->kind;
    const int64_t recordId = _state->recordId;
    Json body = Json::object();
    // Read after the dialog closes, so the revision is that of the record held now and not of the
    // one shown when the question was asked.
    body["revision"] = JsonValues(_state->record).value("revision");
    QString path = _state->recordPath() + QLatin1Char('/') + action;
    // Captures the kind and the id by value and not the view, because the draft is shared and may
    // call this after the view is gone.
    FinanceDraft::Accept accept = [kind, recordId](const Json &reply) { return accepts(kind, recordId, reply); };
    FinanceSubmit how{.method = QStringLiteral("POST")};
    const std::optional<Json> reply = co_await draft->submit(std::move(accept), std::move(body), std::move(path), std::move(how));
    // Without a reply the old record stays; whatever the draft has to report reaches the page
    // through its error and message texts.
    if (!self || !reply) co_return;
    // The reply carries the record after the action, so its status and permission flags take
    // effect at once, without a second read.
    _state->record = JsonValues(*reply).obj(finance_document::recordKey(kind).toStdString());
    redraw();
}

// Hands the draft just the rule for accepting a reply; no path or body is built here, and the user
// isn't asked again. The reply then replaces the record as it does in mutate.
QCoro::Task<> FinanceDocumentView::retry() {
    QPointer self(this);
    const std::shared_ptr<FinanceDraft> draft = _state->action;
    const FinanceDocument kind = _state->kind;
    const int64_t recordId = _state->recordId;
    FinanceDraft::Accept accept = [kind, recordId](const Json &reply) { return accepts(kind, recordId, reply); };
    const std::optional<Json> reply = co_await draft->retry(std::move(accept));
    if (!self || !reply) co_return;
    _state->record = JsonValues(*reply).obj(finance_document::recordKey(kind).toStdString());
    redraw();
}

QCoro::Task<> FinanceDocumentView::edit() {
    QPointer self(this);
    const QPointer<Session> session = _state->session;
    Navigator *navigator = Navigator::of(this);
    // Without a navigator around the view there is nowhere to open the editor, so the call ends
    // quietly.
    if (!session || !navigator) co_return;
    co_await navigator->pushPage(new FinanceDocumentEditor(*session, _state->kind, _state->recordId));
    if (!self) co_return;
    // Even when nothing was saved: the editor may have saved, or the record changed meanwhile.
    co_await load();
}

// Touches nothing of the view after the wait, so it needs no check that the view still exists; the
// local pointer keeps the draft alive. The page follows through the draft's changed signal.
QCoro::Task<> FinanceDocumentView::discard() {
    const std::shared_ptr<FinanceDraft> draft = _state->action;
    try {
        co_await draft->discardSaved();
    } catch (...) {
        // The draft tells its failure in its error.
    }
}

// Builds the page from the state alone, so it can be called at any time and repeatedly. The order
// is fixed: note the focus, delete the old contents, rebuild above the list, update the list,
// rebuild below it, then hand on the focus.
void FinanceDocumentView::redraw() {
    State &s = *_state;
    const FinanceDraft &action = *s.action;
    const JsonValues record(s.record);
    QWidget *focused = focusWidget();
    // Worked out before the deletions, which would destroy the evidence. The list is left out
    // because it survives the redraw and keeps its own focus.
    const bool hadFocus = focused && s.body->isAncestorOf(focused) && !s.lines->isAncestorOf(focused) && focused != s.lines;

    s.title->setText(finance_document::noun(s.kind) + QLatin1Char(' ') + s.number());
    s.reload->setEnabled(!s.loading && !action.sending());
    s.progress->setVisible(s.loading);

    // Deleting a widget also removes it from its layout, which leaves the slot free. The pointers
    // are set to null because the early return below builds no replacement, and the next redraw
    // deletes them again.
    delete s.topContent;
    delete s.bottomContent;
    s.topContent = nullptr;
    s.bottomContent = nullptr;
    s.buttons.clear();
    s.body->setVisible(!s.loading);
    if (s.loading) {
        s.linesSection->setVisible(false);
        // Sent on this early path too, so a listener hears of the loading state as well as of the
        // finished page.
        Q_EMIT redrawn();
        return;
    }

    s.topContent = new QWidget;
    auto *top = new QVBoxLayout(s.topContent);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    // An empty text adds nothing, so the calls below need no conditions of their own.
    const auto notice = [top](const QString &text, bool error, const QString &name) {
        if (text.isEmpty()) return;
        auto *shown = new FinanceNotice(text, error);
        shown->setObjectName(name);
        top->addWidget(shown);
    };
    notice(s.loadError, true, QStringLiteral("financeLoadError"));
    notice(action.error(), true, QStringLiteral("financeActionError"));
    notice(action.message(), false, QStringLiteral("financeActionMessage"));
    if (action.broken()) {
        // What was stored, for the user to copy before discarding it.
        auto *saved = new QPlainTextEdit(action.savedText());
        saved->setObjectName(QStringLiteral("financeSavedText"));
        saved->setAccessibleName(QStringLiteral("Saved draft"));
        saved->setReadOnly(true);
        saved->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        saved->setMaximumHeight(120);
        top->addWidget(saved);
        auto *discardButton = new OrvelButton(OrvelButton::Kind::Outlined, QString::fromLatin1(FinanceDraft::kDiscardSaved));
        discardButton->setObjectName(QStringLiteral("financeDiscardSaved"));
        discardButton->setAccessibleName(discardButton->text());
        connect(discardButton, &QAbstractButton::clicked, this, [this] { async::spawn(discard()); });
        top->addWidget(discardButton, 0, Qt::AlignLeft);
        s.buttons << discardButton;
    }
    // A pending action can be retried even before a record is shown, since this part doesn't
    // depend on the record. The button stays visible but disabled while a request is on its way.
    if (action.pending()) {
        auto *retryButton = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Retry previous action"));
        retryButton->setObjectName(QStringLiteral("financeRetryAction"));
        retryButton->setAccessibleName(retryButton->text());
        retryButton->setEnabled(!action.sending());
        connect(retryButton, &QAbstractButton::clicked, this, [this] { async::spawn(retry()); });
        top->addWidget(retryButton, 0, Qt::AlignLeft);
        s.buttons << retryButton;
    }

    // False if the first read failed: the page then holds the notices and the draft's buttons,
    // without status, amounts, lines or actions.
    const bool shown = !s.record.empty();
    if (shown) {
        QList<QWidget *> fields;
        for (const ViewHeaderField &field : kViewHeaderFields) {
            const QString value = record.text(field.key);
            if (!value.isEmpty()) fields << viewFieldPair(QString::fromLatin1(field.key), QString::fromLatin1(field.label), value);
        }
        QString status = record.text("status");
        // The status is stored as a key and shown as words: "partly_paid" would become "partly
        // paid".
        status.replace(QLatin1Char('_'), QLatin1Char(' '));
        auto *statusSection = new FinanceSection(status, new FinanceFields(fields, 260, 3));
        statusSection->setObjectName(QStringLiteral("financeStatusSection"));
        top->addWidget(statusSection);

        auto *amounts = new QWidget;
        auto *amountsLayout = new QVBoxLayout(amounts);
        amountsLayout->setContentsMargins(0, 0, 0, 0);
        amountsLayout->setSpacing(6);
        // The total may have a currency of its own; if that is null, the document's currency
        // applies.
        const QString currencyText = record.value("total_currency_code").is_null() ? record.text("currency_code")
                                                                                   : record.text("total_currency_code");
        QLabel *total = viewLabel(money::formatMoney(viewValueOr(record, "total", "amount"), currencyText));
        total->setObjectName(QStringLiteral("financeTotal"));
        total->setTextInteractionFlags(Qt::TextSelectableByMouse);
        theme::styleLabel(total, [](const theme::Theme &t) { return t.text.headlineSmall.withColor(t.color(t.colors.onSurface)); });
        amountsLayout->addWidget(total);
        // Shown for records that carry a received amount, in the currency it arrived in, which may
        // differ from that of the total above.
        if (!record.value("to_amount").is_null()) {
            QLabel *received = viewLabel(QStringLiteral("Received  ") +
                                          money::formatMoney(record.value("to_amount"), record.text("to_currency_code")));
            received->setObjectName(QStringLiteral("financeReceived"));
            amountsLayout->addWidget(received);
        }
        if (!record.value("bank_charge").is_null()) {
            QLabel *charges = viewLabel(QStringLiteral("Bank charges  ") +
                                         money::formatMoney(record.value("bank_charge"), record.text("currency_code")));
            charges->setObjectName(QStringLiteral("financeBankCharges"));
            amountsLayout->addWidget(charges);
        }
        auto *amountsSection = new FinanceSection(QStringLiteral("Amounts"), amounts);
        amountsSection->setObjectName(QStringLiteral("financeAmounts"));
        top->addWidget(amountsSection);
    }
    s.top->addWidget(s.topContent);

    // Also run with an empty record, which leaves the model without rows.
    s.linesModel->setLines(s.record, s.kind == FinanceDocument::Journals);
    const int lineCount = s.linesModel->rowCount();
    s.linesSection->setVisible(shown && lineCount > 0);
    if (lineCount > 0) {
        const int rowHeight = s.kind == FinanceDocument::Journals ? kViewJournalLineHeight : kViewLineHeight;
        // The list is as high as its rows up to the limit, then scrolls by itself. Three ordinary
        // lines give 3 * 56 + 2 = 170; 25 journal lines give 10 * 64 + 2 = 642.
        s.lines->setFixedHeight(std::min(lineCount, kViewLinesShown) * rowHeight + 2);
    }

    if (shown) {
        s.bottomContent = new QWidget;
        auto *row = new QHBoxLayout(s.bottomContent);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        const bool editable = action.editable();
        Session *session = s.session;
        // With the session gone nothing is permitted, so no action buttons appear. The raw pointer
        // is used within this call and not kept by the buttons.
        const auto can = [session](const QString &gate) { return session && session->can(gate); };
        const auto add = [&](OrvelButton::Kind kind, const QString &text, const QString &name, std::function<void()> run) {
            auto *button = new OrvelButton(kind, text);
            button->setObjectName(name);
            button->setAccessibleName(text);
            // An action that is allowed but can't be started now stays visible and disabled; one
            // that isn't allowed is not added at all.
            button->setEnabled(editable);
            connect(button, &QAbstractButton::clicked, this, std::move(run));
            row->addWidget(button);
            s.buttons << button;
        };
        const FinanceDocument kind = s.kind;
        // Two questions are asked for an action: the record's flag tells whether its state permits
        // it, the gate whether the account may do it. Editing needs the right to create as well as
        // the right to edit.
        if (record.flag("can_edit") && can(finance_document::editGate(kind)) && can(finance_document::createGate(kind))) {
            add(OrvelButton::Kind::Outlined,
                record.text("status") == QLatin1String("draft") ? QStringLiteral("Edit draft") : QStringLiteral("Revise document"),
                QStringLiteral("financeEditDocument"), [this] { async::spawn(edit()); });
        }
        if (record.flag("can_post") && can(finance_document::postGate(kind))) {
            add(OrvelButton::Kind::Filled, QStringLiteral("Post document"), QStringLiteral("financePostDocument"),
                [this] { async::spawn(mutate(QStringLiteral("post"))); });
        }
        // Confirming and voiding go by the edit gate; posting has a gate of its own.
        if (record.flag("can_confirm") && can(finance_document::editGate(kind))) {
            add(OrvelButton::Kind::Filled, QStringLiteral("Confirm receipt"), QStringLiteral("financeConfirmReceipt"),
                [this] { async::spawn(mutate(QStringLiteral("confirm"))); });
        }
        if (record.flag("can_void") && can(finance_document::editGate(kind))) {
            add(OrvelButton::Kind::Outlined, QStringLiteral("Void document"), QStringLiteral("financeVoidDocument"),
                [this] { async::spawn(mutate(QStringLiteral("void"))); });
        }
        row->addStretch(1);
        s.bottom->addWidget(s.bottomContent);
    }

    // A rebuilt button that had the focus hands it on, so the keyboard user is not dropped.
    if ((hadFocus || (!s.focused && isVisible())) && !s.loading) {
        s.focused = true;
        // Reload is the fallback when no button is enabled. Otherwise the first enabled one wins,
        // in the order they were added: discard, retry, then edit, post, confirm and void.
        QWidget *target = s.reload;
        for (QAbstractButton *button : s.buttons) {
            if (button->isEnabled()) {
                target = button;
                break;
            }
        }
        target->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT redrawn();
}

void FinanceDocumentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A record that finished loading while the view was hidden could not receive the first focus,
    // so it is placed when the view appears. Later shows skip this, because the flag is set by
    // then.
    if (!_state->focused && !_state->loading) redraw();
}
