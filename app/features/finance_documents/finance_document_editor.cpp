/*
 * Builds the page on which a finance document is created, edited or revised, and keeps it in step
 * with a FinanceDocumentDraft. Controls write into the draft, and its changed signal runs
 * redraw(). That rebuilds the notices or the body when a key string describing them differs;
 * otherwise the stored refreshers push the draft's values into the existing controls. Pickers,
 * confirmations and saves are coroutines that may still be waiting when the page closes, so they
 * check a QPointer to the editor before they go on. The page must be built before the draft is
 * initialized, so that the loading state is seen.
 */
#include "features/finance_documents/finance_document_editor.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/query.h"
#include "core/business_common/money.h"
#include "core/finance_documents/finance_document_draft.h"
#include "core/finance_documents/finance_document_requests.h"
#include "features/finance_documents/finance_document_lines.h"
#include "features/finance_documents/finance_document_view.h"
#include "features/finance_widgets/finance_widgets.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/progress_ring.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kFormMaxWidth = 1100;
// The value of the reporting unit's "None" option: a select never reports an empty key.
const QString kNoUnit = QStringLiteral("none");

using finance_document::Lookup;
namespace lookups = finance_document::lookup_sources;

QString lit(const char *text) { return QString::fromUtf8(text); }

// Makes the search callback a picker calls with the typed text. It holds the session weakly, so a
// picker still open after the session has gone gets an empty list instead of a dangling reference.
// The kind, lookup and extra filters are copied because the callback outlives this call.
finance_widgets::Search lookupSearch(Session &session, FinanceDocument kind, Lookup lookup, query::Pairs extra) {
    return [session = QPointer<Session>(&session), kind, lookup, extra](QString search) -> QCoro::Task<Json> {
        // The inner coroutine lambda captures nothing; its closure object is a temporary that is
        // gone before the task is awaited, so a capture here would dangle.
        if (!session) return []() -> QCoro::Task<Json> { co_return Json::array(); }();
        return finance_document::lookupRows(*session, kind, lookup, search, extra);
    };
}

// A picked row's text: its "label", else its non-empty "code" and "name" joined by " · ".
QString itemText(const Json &item) {
    const JsonValues read(item);
    const QString label = read.text("label");
    if (!label.isEmpty()) return label;
    QStringList parts;
    for (const char *key : {"code", "name"}) {
        const QString part = read.text(key);
        if (!part.isEmpty()) parts << part;
    }
    // Code "1000" with name "Cash" gives "1000 · Cash". If one of the two is empty the other
    // stands alone without a separator, and if both are empty so is the text.
    return parts.join(QStringLiteral(" · "));
}

// Decides whether an id counts as chosen: 12 does, 0 and negative numbers do not. The picker
// buttons that depend on another choice are enabled by this test.
bool positive(const Json &value) { return api::numberOf(value) > 0; }

QString textOf(const Json &map, const char *key) { return RequestInput::textOf(JsonValues(map).value(key)); }

// A static array, because linesOf() returns a reference and a local empty array would be gone by
// the time the caller reads it.
const Json &emptyList() {
    static const Json empty = Json::array();
    return empty;
}

// Reads the lines without changing the draft: values that are no object, or whose "lines" is
// missing or no array, count as having no lines. The reference points into the given values, so
// take it afresh after the draft has changed instead of keeping it.
const Json &linesOf(const Json &values) {
    if (!values.is_object()) return emptyList();
    const auto found = values.find("lines");
    return found != values.end() && found->is_array() ? *found : emptyList();
}

// A caption and a button showing the chosen record's text (or "Select…"), cut with an ellipsis.
class PickerCell : public QWidget {
public:
    PickerCell(const QString &label, const QString &name, QWidget *parent = nullptr) : QWidget(parent), _label(label) {
        setObjectName(name);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *caption = new QLabel(label, this);
        caption->setTextFormat(Qt::PlainText);
        theme::styleLabel(caption, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
        column->addWidget(caption);
        _button = new OrvelButton(OrvelButton::Kind::Outlined, QString(), this);
        _button->setObjectName(QStringLiteral("pick"));
        _button->setGlyph(icons::kSearch);
        // The horizontal size hint is ignored, so a long record name cannot widen the form's
        // columns; the button takes the width the layout gives it.
        _button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        _button->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(_button);
        // Focus given to the cell lands on its button, since the cell itself has nothing to
        // operate.
        setFocusProxy(_button);
    }
    OrvelButton *button() const { return _button; }
    // Hides QWidget::show() for callers that hold a PickerCell. Every refresh of the form comes
    // through here, so the text, tooltip and accessible name are rewritten only when the text
    // differs, while the enabled state is applied each time.
    void show(const QString &text, bool enabled) {
        if (text != _text) {
            _text = text;
            // The visible text is cut at 220 pixels whatever the button's real width; the tooltip
            // and the accessible name below keep the whole text.
            _button->setText(fontMetrics().elidedText(text, Qt::ElideRight, 220));
            _button->setToolTip(text);
            _button->setAccessibleName(_label + QStringLiteral(": ") + text);
        }
        _button->setEnabled(enabled);
    }

private:
    QString _label;
    // Starts as a line break instead of empty, so that the first show() sees a difference and
    // fills the button even when it is given an empty text.
    QString _text = QStringLiteral("\n");
    OrvelButton *_button;
};

// Plain text stops QLabel from guessing that a string with markup in it is rich text.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Holds the editor's data and builds its widgets. The editor owns this object and deletes it in
// its destructor; the widget pointers below are not owned here but belong to the editor's widget
// tree.
class FinanceDocumentEditor::State {
public:
    State(FinanceDocumentEditor *editor, Session &session, FinanceDocument kind, std::optional<int64_t> recordId)
        : q(editor), session(&session), kind(kind), recordId(recordId),
          model(FinanceDocumentDraft::of(session, kind, recordId)) {}

    FinanceDocumentEditor *q;
    // Weak, because the session can end while the page is open; the pickers and viewSaved() test
    // it before use.
    QPointer<Session> session;
    FinanceDocument kind;
    // Empty for a new document. It is not changed after construction, which is why the rebuild
    // keys below leave it out.
    std::optional<int64_t> recordId;
    // Shared, so that button callbacks and waiting coroutines can keep their own copy and finish
    // their work on the draft after this object is gone.
    std::shared_ptr<FinanceDocumentDraft> model;

    QLabel *title = nullptr;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *top = nullptr;
    // Cannot equal a real key, since those contain separators; the first redrawTop() therefore
    // builds the notices.
    QString topKey = QStringLiteral("\n");
    QWidget *body = nullptr;
    // Differs from each key redrawBody() makes ("none", "saved …" or "form…"), so the first pass
    // is treated as a change.
    QString bodyKey = QStringLiteral("\n");
    // Set once a body has been given the focus. From then on a rebuilt body takes the focus only
    // if the old one had it.
    bool focused = false;

    // The form's controls follow the draft through these (the lines through their own list).
    std::vector<std::function<void()>> refreshers;
    // Belongs to the current form. It is null for transfers, on the saved page and while there is
    // no body, so test it before use.
    FinanceDocumentLines *lines = nullptr;

    // ---------------------------------------------------------------- reading the draft

    QString noun() const { return finance_document::noun(kind).toLower(); }
    const Json &values() const { return model->values(); }
    bool payments() const { return kind == FinanceDocument::Payments; }
    bool receipts() const { return kind == FinanceDocument::Receipts; }
    bool journals() const { return kind == FinanceDocument::Journals; }
    bool transfers() const { return kind == FinanceDocument::Transfers; }
    // Payments name a supplier; all other kinds answer "client_id". For journals and transfers
    // that has no visible effect, as headerControls() offers a party picker for payments and
    // receipts alone.
    QString partyKey() const { return payments() ? QStringLiteral("supplier_id") : QStringLiteral("client_id"); }
    // Finds the key under which a picked record's text is kept beside its id: "business_unit_id"
    // gives "business_unit_label", while the party's id, "supplier_id" or "client_id", gives
    // "party_label". Pass keys that contain "_id": any other key comes back unchanged, and the
    // text would then overwrite the id.
    QString labelKey(const QString &key) const {
        if (key == partyKey()) return QStringLiteral("party_label");
        QString label = key;
        const qsizetype at = label.indexOf(QLatin1String("_id"));
        if (at >= 0) label.replace(at, 3, QStringLiteral("_label"));
        return label;
    }
    bool editable() const { return model->editable(); }
    bool partyChosen() const { return positive(JsonValues(values()).value(partyKey().toStdString())); }
    // The saved page needs a non-empty result and no pending action. While an action is still
    // pending the form stays in view, together with the Retry button above it.
    bool showsResult() const { return model->result().is_object() && !model->result().empty() && !model->pending(); }

    // ---------------------------------------------------------------- the page

    void build() {
        auto *outer = new QVBoxLayout(q);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        title = new QLabel(q);
        title->setObjectName(QStringLiteral("editorTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setContentsMargins(20, 16, 20, 8);
        theme::styleLabel(title, [](const theme::Theme &t) { return t.text.titleLarge.withColor(t.color(t.colors.onSurface)); });
        outer->addWidget(title);
        scroll = new QScrollArea(q);
        scroll->setObjectName(QStringLiteral("editorScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        outer->addWidget(scroll, 1);
        auto *page = new QWidget;
        auto *band = new QHBoxLayout(page);
        band->setContentsMargins(0, 0, 0, 0);
        auto *inner = new QWidget(page);
        inner->setMaximumWidth(kFormMaxWidth);
        band->addWidget(inner, 1, Qt::AlignTop);
        column = new QVBoxLayout(inner);
        column->setContentsMargins(20, 8, 20, 20);
        column->setSpacing(16);
        // This stretch must stay the last item of the column. redrawTop() inserts at index 0 and
        // redrawBody() just before the stretch, which gives the order notices, body, free space.
        column->addStretch(1);
        scroll->setWidget(page);
        // The one link from the draft to the page: whatever changes the draft, be it typing, a
        // load or a save, reaches the controls through this signal. The editor is the context
        // object, which lets the destructor cut the link by naming it.
        QObject::connect(model.get(), &FinanceDraft::changed, q, [this] { redraw(); });
        redraw();
    }

    // Runs on each change of the draft, so it must leave controls in use alone; both parts below
    // compare a key before they replace anything. The heading reads "New" without a record id,
    // "Revise" when the draft is revising, else "Edit".
    void redraw() {
        const QString heading = !recordId ? QStringLiteral("New") : model->revising() ? QStringLiteral("Revise")
                                                                                        : QStringLiteral("Edit");
        title->setText(heading + QLatin1Char(' ') + noun());
        redrawTop();
        redrawBody();
    }

    // The notices and the buttons above the form; made again only when one of them changes.
    void redrawTop() {
        const bool loading = model->loading() || model->initializing();
        // Lists the draft state that the code below reads. Anything new shown up here must be
        // added to the key, or a change to it alone would leave the old notices standing. The
        // separator character keeps neighbouring texts apart, so "ab" and "c" do not look like "a"
        // and "bc".
        const QString key = QStringList{model->error(),
                                        QString::fromStdString(json::dump(model->fieldErrors())),
                                        model->message(),
                                        QString::number(loading),
                                        QString::number(model->ready()),
                                        QString::number(model->stale()),
                                        QString::number(model->pending().has_value()),
                                        QString::number(model->sending()),
                                        QString::number(model->rateLoading()),
                                        QString::number(showsResult()),
                                        QString::number(model->broken()),
                                        model->savedText()}
                                .join(QChar(0x1f));
        // Most typing ends here, so the notices and buttons are not made anew while the user
        // edits.
        if (key == topKey) return;
        topKey = key;
        // Asked before the old widget is hidden, because hiding it moves the focus elsewhere. With
        // no focus widget at all the answer is false.
        const bool hadFocus = top && top->isAncestorOf(QApplication::focusWidget());
        if (top) {
            top->hide();
            // Deleted later, not at once: this may run inside the click of one of its own buttons,
            // and the button must survive until its signal has returned. Hiding it first keeps the
            // old and new notices from showing together.
            top->deleteLater();
        }
        top = new QWidget;
        top->setObjectName(QStringLiteral("editorTop"));
        auto *list = new QVBoxLayout(top);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(12);
        column->insertWidget(0, top);
        // While the draft loads, the ring stands alone; errors and buttons of the earlier state
        // wait for the next key change.
        if (loading) {
            auto *ring = new ProgressRing(32, 3, top);
            ring->setObjectName(QStringLiteral("editorLoading"));
            list->addWidget(ring, 0, Qt::AlignHCenter);
            return;
        }
        if (!model->error().isEmpty()) addNotice(list, model->error(), true, QStringLiteral("editorError"));
        if (model->broken()) addBroken(list);
        if (const Json &errors = model->fieldErrors(); errors.is_object() && !errors.empty()) {
            QStringList lines;
            // One text line per field, whose messages may be a list or a single value: {"amount":
            // ["Required", "Too small"]} becomes "amount: Required Too small".
            for (const auto &[field, messages] : errors.items()) {
                QStringList texts;
                if (messages.is_array()) {
                    for (const Json &message : messages) texts << RequestInput::textOf(message);
                } else {
                    texts << RequestInput::textOf(messages);
                }
                lines << QString::fromStdString(field) + QStringLiteral(": ") + texts.join(QLatin1Char(' '));
            }
            addNotice(list, lines.join(QLatin1Char('\n')), true, QStringLiteral("editorFieldErrors"));
        }
        if (!model->message().isEmpty()) addNotice(list, model->message(), false, QStringLiteral("editorMessage"));
        const bool pending = model->pending().has_value();
        // Not offered while an action is pending; the Retry button stands there instead, so the
        // two are not shown side by side.
        if (model->stale() && !pending) {
            addButton(list, QStringLiteral("Reload current document"), QStringLiteral("reloadCurrent"),
                      [this] { async::spawn(reloadCurrent()); });
        }
        // For a page opened without a record id the same editor is used again: startFresh() works
        // on the draft held here, and the page follows through the changed signal. An editor
        // opened on an existing record has no such button.
        if (showsResult() && !recordId) {
            addButton(list, QStringLiteral("New ") + noun(), QStringLiteral("newDocument"),
                      [model = model] { async::spawn(model->startFresh()); });
        }
        if (pending) {
            // The retry carries its own copies of the draft and the kind, so it does not depend on
            // this page staying open. accepts() judges whether the reply fits this kind of
            // document.
            auto *retry = addButton(list, QStringLiteral("Retry previous action"), QStringLiteral("retry"),
                                    [model = model, kind = kind] {
                                        async::spawn(discard(model->retry([kind](const Json &reply) {
                                            return FinanceDocumentDraft::accepts(kind, reply);
                                        })));
                                    });
            // Disabled while a request is being sent, so a second click cannot start the same
            // action twice.
            retry->setEnabled(!model->sending());
        }
        if (model->sending() || model->rateLoading()) {
            auto *bar = new QProgressBar(top);
            bar->setObjectName(QStringLiteral("editorProgress"));
            // An empty range makes Qt draw a moving busy bar, as there is no measure of progress
            // to show.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setFixedHeight(2);
            list->addWidget(bar);
        }
        // redrawBody() shows no form until the draft is ready, so after a failed load this button
        // is how the user starts the load again.
        if (!model->ready()) {
            addButton(list, QStringLiteral("Reload form"), QStringLiteral("reloadForm"),
                      [model = model] { async::spawn(model->initialize()); });
        }
        // Hidden when it has nothing to show, so the column does not spend its spacing on an empty
        // row.
        if (list->count() == 0) top->hide();
        // The old focus widget is gone; the editor takes the focus so that keyboard users stay on
        // this page.
        if (hadFocus) q->setFocus();
    }

    // Turns a task with a reply into one without, the form used for spawned work here. The task is
    // taken by value and so lives in this coroutine until it ends.
    static QCoro::Task<> discard(QCoro::Task<std::optional<Json>> task) { co_await std::move(task); }

    void addNotice(QVBoxLayout *list, const QString &text, bool error, const QString &name) {
        auto *notice = new FinanceNotice(text, error, top);
        notice->setObjectName(name);
        list->addWidget(notice);
    }

    // Adds a left-aligned button to the notices and returns it for further settings, as Retry
    // needs. The editor is the connection's context, so a callback that captures this object is
    // dropped along with the editor.
    OrvelButton *addButton(QVBoxLayout *list, const QString &text, const QString &name, std::function<void()> run,
                           OrvelButton::Kind look = OrvelButton::Kind::Outlined) {
        auto *button = new OrvelButton(look, text, top);
        button->setObjectName(name);
        QObject::connect(button, &QAbstractButton::clicked, q, std::move(run));
        list->addWidget(button, 0, Qt::AlignLeft);
        return button;
    }

    // A draft that could not be read: what was stored, to copy, and the way out.
    void addBroken(QVBoxLayout *list) {
        auto *stored = new QPlainTextEdit(model->savedText(), top);
        stored->setObjectName(QStringLiteral("savedText"));
        stored->setReadOnly(true);
        // Must follow setReadOnly(), which resets these flags to mouse selection; with the
        // keyboard flag the stored text can also be selected and copied without a mouse.
        stored->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        stored->setAccessibleName(QStringLiteral("Saved draft text"));
        stored->setMaximumHeight(160);
        list->addWidget(stored);
        addButton(list, QString::fromUtf8(FinanceDraft::kDiscardSaved), QStringLiteral("discardSaved"),
                  [this] { async::spawn(discardSaved()); });
    }

    // Discards the stored text and then loads the form again. The local copy keeps the draft alive
    // across the wait. If the page has closed, or the draft still reports itself broken, the
    // second step is skipped and the notices stay as they are.
    QCoro::Task<> discardSaved() {
        QPointer<FinanceDocumentEditor> self(q);
        auto draft = model;
        co_await draft->discardSaved();
        if (!self || draft->broken()) co_return;
        co_await draft->initialize();
    }

    // Asks first, because startFresh() replaces the local edits. The editor is checked before the
    // draft is read: if the page closed while the question was open, this object is gone too.
    QCoro::Task<> reloadCurrent() {
        QPointer<FinanceDocumentEditor> self(q);
        const bool yes = co_await finance_widgets::financeConfirm(
            q, QStringLiteral("Reload current document?"),
            QStringLiteral("Replace the unfinished local edits with the current document shown on the server."),
            QStringLiteral("Reload document"));
        if (!self || !yes) co_return;
        co_await model->startFresh();
    }

    // ---------------------------------------------------------------- the body

    void redrawBody() {
        // Chooses between three bodies: none while loading or not ready, the saved page when there
        // is a result to show, else the form.
        const bool loading = model->loading() || model->initializing();
        QString key;
        if (loading || !model->ready()) {
            key = QStringLiteral("none");
        } else if (showsResult()) {
            // The whole result is part of the key, so a later save with another status or id makes
            // the saved page anew.
            key = QStringLiteral("saved ") + QString::fromStdString(json::dump(model->result()));
        } else {
            // Holds what decides which controls exist or what is written into their captions, such
            // as the currency. Plain values are left out on purpose: typing a reference keeps the
            // form, while switching from one-time to bills flips oneTime() and builds a new one. A
            // new condition inside form() needs its state added here.
            key = QStringList{QStringLiteral("form"), QString::number(model->oneTime()), model->currency(),
                              JsonValues(model->bank(QStringLiteral("to_bank_account_id"))).text("currency_code"),
                              QString::number(model->canPost()), QString::number(model->revising()),
                              QString::number(partyChosen())}
                      .join(QChar(0x1f));
        }
        if (key != bodyKey) {
            bodyKey = key;
            const bool hadFocus = body && body->isAncestorOf(QApplication::focusWidget());
            if (body) {
                body->hide();
                // Deferred, since the change may come from a control inside this very body, for
                // example the type select.
                body->deleteLater();
            }
            body = nullptr;
            lines = nullptr;
            // The refreshers hold bare pointers to the old body's controls, so they must go before
            // the loop below can run. form() fills the list again.
            refreshers.clear();
            if (key == QLatin1String("none")) return;
            body = showsResult() ? savedSection() : form();
            // The index just before the closing stretch. An old body still waiting for its
            // deletion may sit in the column too, but it is hidden and does not disturb the place.
            column->insertWidget(column->count() - 1, body);
            // The first body takes the focus; a later one only if the user was working in the old
            // one, so a rebuild does not pull the focus away from elsewhere.
            if (hadFocus || !focused) focusFirst();
        }
        // Runs after a rebuild as well as after a plain change. New controls depend on it: a
        // picker has no text, and a select's enabled state is not set, until its refresher has
        // run.
        for (const auto &refresh : refreshers) refresh();
        if (lines) lines->sync(editable());
    }

    void focusFirst() {
        if (!body) return;
        focused = true;
        // Once the new body is shown: the first control that takes typing (the document's date, or
        // the saved page's button).
        QTimer::singleShot(0, body, [target = QPointer<QWidget>(body)] {
            if (!target) return;
            // The children come in the order of the widget tree, so the controls added first are
            // tried first.
            for (QWidget *widget : target->findChildren<QWidget *>()) {
                // Visibility is asked relative to the body: a field counts as visible even if the
                // window around it is not on screen at that moment.
                if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(target)) {
                    widget->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
        });
    }

    QWidget *savedSection() {
        // The saved record sits in the result under a key that depends on the document's kind.
        // Only its id is handed to the button, so the click does not read the result again.
        const Json record = JsonValues(model->result()).obj(finance_document::recordKey(kind).toStdString());
        const QString status = JsonValues(record).text("status");
        const int64_t id = JsonValues(record).number("id");
        auto *open = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("View saved document"));
        open->setObjectName(QStringLiteral("viewSaved"));
        QObject::connect(open, &QAbstractButton::clicked, q, [this, id] { viewSaved(id); });
        auto *section = new FinanceSection(QStringLiteral("Document saved"), open,
                                           {.subtitle = QStringLiteral("Status: ") + status});
        section->setObjectName(QStringLiteral("documentSaved"));
        return section;
    }

    // The saved document's view takes this page's place: the editor goes, the view comes on top.
    void viewSaved(int64_t id) {
        Navigator *navigator = Navigator::of(q);
        // Does nothing when the session has ended, when there is no navigator, when another page
        // lies on top, or when this page is the last one and cannot be popped.
        if (!session || !navigator || navigator->top() != q || !navigator->canPop()) return;
        // The session, kind and navigator are taken into locals because pop() may destroy the
        // editor and this object with it. After that call no member may be read; id is a parameter
        // and discardPage() is static.
        Session &account = *session;
        const FinanceDocument shown = kind;
        navigator->pop();
        async::spawn(discardPage(navigator->pushPage(new FinanceDocumentView(account, shown, id))));
    }

    // Waits for the pushed page to finish and drops its result. Static, since the editor that
    // pushed the page may be gone long before that.
    static QCoro::Task<> discardPage(QCoro::Task<std::any> task) { co_await std::move(task); }

    // ---------------------------------------------------------------- controls

    // A text field on a header value (no row) or a value of the line at row.
    FinanceText *headerField(const QString &key, const QString &label, int maxLines = 1) {
        // Links a control and the draft both ways: typing writes through set(), and the refresher
        // below brings back values that changed elsewhere, for instance after a reload. The
        // callback captures the draft and not this object.
        auto *field = new FinanceText({.label = label,
                                       .value = textOf(values(), key.toUtf8().constData()),
                                       .enabled = editable(),
                                       .maxLines = maxLines,
                                       .onChanged = [model = model, key](const QString &text) {
                                           model->set(key, json::fromQString(text));
                                       }});
        field->setObjectName(key);
        refreshers.push_back([this, field, key] {
            field->setValue(textOf(values(), key.toUtf8().constData()));
            field->setEnabled(editable());
        });
        return field;
    }

    // A select on a header value whose options are the items of a reference list.
    FinanceSelect *headerSelect(const QString &key, const QString &label, const char *listKey,
                                const char *itemLabel = "name") {
        FinanceSelect::Choices choices;
        for (const Json &item : api::rows(JsonValues(model->references()).value(listKey))) {
            const JsonValues read(item);
            QString text = read.text(itemLabel);
            const QString code = read.text("currency_code");
            // An item with id 3, name "Main" and currency "EUR" becomes the choice "3" with the
            // text "Main · EUR"; without a currency code the name stands alone.
            if (!code.isEmpty()) text += QStringLiteral(" · ") + code;
            choices.append({read.text("id"), text});
        }
        return choiceSelect(key, label, std::move(choices), [model = model, key](const QString &choice) {
            // The select works with text keys, but the draft keeps ids as numbers, so "3" is
            // stored as 3.
            model->set(key, Json(api::parseInteger(choice.toStdString())));
        });
    }

    // The shared base of the header's selects; the caller decides through the callback what a
    // choice writes. With newOnly the select is locked once the document has a record id.
    FinanceSelect *choiceSelect(const QString &key, const QString &label, FinanceSelect::Choices choices,
                                std::function<void(const QString &)> chosen, bool newOnly = false) {
        // Reads the draft at each call. A null value means that nothing is selected, which is kept
        // apart from a choice whose key happens to be some text.
        const auto current = [this, key]() -> std::optional<QString> {
            const Json &value = JsonValues(values()).value(key.toStdString());
            if (value.is_null()) return std::nullopt;
            return RequestInput::textOf(value);
        };
        auto *select = new FinanceSelect({.label = label, .value = current(), .options = std::move(choices),
                                          .onChanged = std::move(chosen)});
        select->setObjectName(key);
        refreshers.push_back([this, select, current, newOnly] {
            select->setValue(current());
            select->select()->input()->setEnabled(editable() && (!newOnly || !recordId));
        });
        return select;
    }

    // The date travels as text in both directions, with the same two-way link as headerField().
    FinanceDate *headerDate(const QString &key, const QString &label) {
        auto *date = new FinanceDate({.label = label,
                                      .value = textOf(values(), key.toUtf8().constData()),
                                      .enabled = editable(),
                                      .onChanged = [model = model, key](const QString &text) {
                                          model->set(key, json::fromQString(text));
                                      }});
        date->setObjectName(key);
        refreshers.push_back([this, date, key] {
            date->setValue(textOf(values(), key.toUtf8().constData()));
            date->setEnabled(editable());
        });
        return date;
    }

    // A picker on a header value.
    PickerCell *headerPicker(const QString &key, const QString &label, Lookup lookup, query::Pairs extra = {}) {
        auto *cell = new PickerCell(label, key);
        QObject::connect(cell->button(), &QAbstractButton::clicked, q, [this, key, label, lookup, extra] {
            async::spawn(choose(lookup, key, extra, std::nullopt, label));
        });
        refreshers.push_back([this, cell, key] {
            // The button shows the label stored beside the id, so no lookup is needed to draw a
            // document that was opened or restored.
            const QString text = textOf(values(), labelKey(key).toUtf8().constData());
            cell->show(text.isEmpty() ? QStringLiteral("Select…") : text, editable());
        });
        return cell;
    }

    // Looks a record up and stores it under the key (and its text under the label key).
    QCoro::Task<> choose(Lookup lookup, QString key, query::Pairs extra, std::optional<int> row, QString pickerTitle) {
        if (!session) co_return;
        QPointer<FinanceDocumentEditor> self(q);
        // A copy for the time the picker is open. Closing the picker without a choice, or closing
        // the page, leaves the draft unchanged.
        auto draft = model;
        const std::optional<Json> item = co_await finance_widgets::financePicker(
            q, itemText, lookupSearch(*session, kind, lookup, std::move(extra)), pickerTitle);
        if (!self || !item) co_return;
        const Json id = JsonValues(*item).value("id");
        const QString text = itemText(*item);
        const QString label = labelKey(key);
        // With a row the record belongs to one line: account_id and account_label, for example,
        // are written to that line and the header stays untouched.
        if (row) {
            draft->line(*row, key, id);
            draft->line(*row, label, json::fromQString(text));
            co_return;
        }
        const bool party = key == partyKey();
        // Id, label and lines change in one update, so the controls are not redrawn from a
        // half-changed header.
        draft->update([&](Json &values) {
            values[key.toStdString()] = id;
            values[label.toStdString()] = json::fromQString(text);
            // Lines that settle documents refer to the bills or invoices of one party. Choosing a
            // party therefore starts over with a single blank line, even if the same party is
            // picked again.
            if (party) values["lines"] = Json::array({FinanceDocumentDraft::blankLine()});
        });
    }

    // Chooses the outstanding bill or invoice a line settles.
    QCoro::Task<> source(int row) {
        if (!session) co_return;
        QPointer<FinanceDocumentEditor> self(q);
        auto draft = model;
        // The search is limited to the chosen party, which is why the line's button stays disabled
        // until there is one. When an existing record is edited, its own id goes along under the
        // kind's record key.
        query::Pairs extra{{partyKey(), textOf(values(), partyKey().toUtf8().constData())}};
        if (recordId) extra.push_back({finance_document::recordKey(kind), QString::number(*recordId)});
        const auto label = [](const Json &item) {
            const JsonValues read(item);
            return read.text("number") + QStringLiteral(" · ") +
                   money::formatMoney(read.value("outstanding"), read.text("currency_code"));
        };
        const std::optional<Json> item = co_await finance_widgets::financePicker(
            q, label, lookupSearch(*session, kind, payments() ? lookups::kBills : lookups::kInvoices, std::move(extra)),
            payments() ? QStringLiteral("Outstanding bill or debit memo") : QStringLiteral("Outstanding invoice or debit memo"));
        if (!self || !item) co_return;
        const JsonValues read(*item);
        const bool memo = read.text("kind") == QLatin1String("memo");
        // The line names its target by one of four keys: a payment uses supplier_memo_id for a
        // memo and purchase_invoice_id for a bill, a receipt sales_memo_id or client_invoice_id.
        const char *idKey = payments() ? (memo ? "supplier_memo_id" : "purchase_invoice_id")
                                       : (memo ? "sales_memo_id" : "client_invoice_id");
        // Built from an empty object instead of changing the old line, so an id left from an
        // earlier choice cannot remain beside the new one. An amount or description already typed
        // on the line is replaced as well.
        Json line = Json::object();
        line[idKey] = read.value("id");
        line["target_label"] = json::fromQString(read.text("number"));
        line["currency_code"] = json::fromQString(read.text("currency_code"));
        // Proposes the full outstanding amount; the user can then change it in the line's amount
        // field.
        line["amount"] = json::fromQString(read.text("outstanding"));
        line["description"] = "";
        draft->update([&](Json &values) {
            Json &rows = values["lines"];
            // Checked again because lines may have been removed while the picker was open; if the
            // row no longer exists, the choice is dropped.
            if (rows.is_array() && row >= 0 && row < int(rows.size())) rows[size_t(row)] = line;
        });
    }

    QCoro::Task<> save(bool postNow) {
        // Saves as a draft, or saves and posts. The checks come before the question, so the user
        // is not asked to confirm a document that would be refused anyway.
        QPointer<FinanceDocumentEditor> self(q);
        auto draft = model;
        if (draft->validate()) {
            // The draft's own save refuses the same way and shows the message; nothing is sent.
            co_await draft->save(postNow);
            co_return;
        }
        const bool revising = draft->revising();
        // Posting and revising both touch the ledger and need a yes; a plain draft is saved
        // without asking. When revising, the revision question is used whatever postNow says.
        if (postNow || revising) {
            const bool yes =
                revising ? co_await finance_widgets::financeConfirm(
                               q, QStringLiteral("Revise this document?"),
                               QStringLiteral("Save the revised document and update its ledger entries. The server will "
                                              "check its current revision and posting period."),
                               QStringLiteral("Save revision"))
                         : co_await finance_widgets::financeConfirm(
                               q, QStringLiteral("Save and post this document?"),
                               QStringLiteral("Save this document and post its ledger entries. The server will validate "
                                              "the amounts and posting period."),
                               QStringLiteral("Save and post"));
            if (!self || !yes) co_return;
        }
        // Goes through the local copy, and is reached only if the page is still there whenever a
        // question was asked.
        co_await draft->save(postNow);
    }

    // ---------------------------------------------------------------- the form

    QWidget *form() {
        // Called by redrawBody() with the list of refreshers empty; each part built here adds its
        // own. Transfers have neither lines nor a settlement section, so for them only the details
        // and the review remain.
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("documentForm"));
        auto *list = new QVBoxLayout(form);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(16);
        auto *details = new FinanceSection(QStringLiteral("Document details"), new FinanceFields(headerControls(), 260, 3));
        details->setObjectName(QStringLiteral("documentDetails"));
        list->addWidget(details);
        if (!transfers()) {
            // The list gets three callbacks: the current lines, read from the draft at each call,
            // the builder for one line's widget, and a text describing what that widget was built
            // from.
            lines = new FinanceDocumentLines([this]() -> const Json & { return linesOf(values()); },
                                             [this](int row, const Json &line) { return lineSection(row, line); },
                                             [this](int row, const Json &line) { return lineShape(row, line); });
            lines->follow(scroll);
            list->addWidget(lines);
            auto *add = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Add line"));
            add->setObjectName(QStringLiteral("addLine"));
            add->setGlyph(icons::kAdd);
            QObject::connect(add, &QAbstractButton::clicked, q, [model = model] {
                model->update([](Json &values) {
                    Json &rows = values["lines"];
                    // A draft whose "lines" is missing or no array gets a fresh one, since
                    // push_back() needs an array to append to.
                    if (!rows.is_array()) rows = Json::array();
                    rows.push_back(FinanceDocumentDraft::blankLine());
                });
            });
            refreshers.push_back([this, add] { add->setEnabled(editable()); });
            list->addWidget(add, 0, Qt::AlignLeft);
        }
        // A one-time receipt is left out because settlement() would have no control to show for
        // it: the bank amount is for documents that settle others, the charge for payments.
        if (payments() || (receipts() && !model->oneTime())) list->addWidget(settlement());
        list->addWidget(review());
        return form;
    }

    QList<QWidget *> headerControls() {
        QList<QWidget *> controls;
        // The order in this list is the order in the form, and with the date in front it is also
        // the control that first gets the focus.
        controls << headerDate(finance_document::dateKey(kind),
                               transfers() ? QStringLiteral("Transfer date") : QStringLiteral("Document date"));
        if (journals()) {
            controls << headerSelect(QStringLiteral("paying_entity_id"), QStringLiteral("Paying entity"), "paying_entities");
            controls << headerSelect(QStringLiteral("currency_id"), QStringLiteral("Currency"), "currencies", "code");
        }
        if (payments() || receipts()) {
            const QString typeKey = payments() ? QStringLiteral("payment_type") : QStringLiteral("receipt_type");
            FinanceSelect::Choices types{{QStringLiteral("one_time"), QStringLiteral("One-time")}};
            if (payments()) types.append({QStringLiteral("bill"), QStringLiteral("Supplier bills and debit memos")});
            else types.append({QStringLiteral("invoice"), QStringLiteral("Customer invoices and debit memos")});
            controls << choiceSelect(
                typeKey, finance_document::noun(kind) + QStringLiteral(" type"), types,
                [model = model, typeKey](const QString &type) {
                    model->update([&](Json &values) {
                        values[typeKey.toStdString()] = json::fromQString(type);
                        // One-time lines carry an account, settling lines a target document. The
                        // old lines would not fit the new type, so a switch starts over with one
                        // blank line.
                        values["lines"] = Json::array({FinanceDocumentDraft::blankLine()});
                    });
                },
                true);
            controls << headerSelect(QStringLiteral("bank_account_id"),
                                     payments() ? QStringLiteral("Pay from bank") : QStringLiteral("Receive into bank"),
                                     "bank_accounts");
        }
        if (transfers()) {
            controls << headerSelect(QStringLiteral("from_bank_account_id"), QStringLiteral("From bank"), "banks");
            controls << headerSelect(QStringLiteral("to_bank_account_id"), QStringLiteral("To bank"), "banks");
            controls << headerField(QStringLiteral("amount"), QStringLiteral("Send amount · ") + model->currency());
            // The receiving bank's currency is fixed in this caption when the form is built, which
            // is why redrawBody() includes it in its key.
            controls << headerField(QStringLiteral("to_amount"),
                                    QStringLiteral("Receive amount · ") +
                                        JsonValues(model->bank(QStringLiteral("to_bank_account_id"))).text("currency_code"));
            controls << headerDate(QStringLiteral("receive_date"), QStringLiteral("Receive date"));
            const QString bearer = QStringLiteral("fx_bearer");
            controls << choiceSelect(bearer, QStringLiteral("Foreign exchange difference borne by"),
                                     {{QStringLiteral("receiver"), QStringLiteral("Receiver")},
                                      {QStringLiteral("sender"), QStringLiteral("Sender")}},
                                     [model = model, bearer](const QString &choice) {
                                         model->set(bearer, json::fromQString(choice));
                                     });
            controls << headerField(QStringLiteral("remarks"), QStringLiteral("Remarks"));
        } else {
            controls << headerField(QStringLiteral("exchange_rate"), QStringLiteral("Exchange rate to main currency"));
            controls << headerField(QStringLiteral("reference"), QStringLiteral("Reference"));
            controls << headerField(QStringLiteral("description"), QStringLiteral("Description"));
        }
        if (payments() || receipts()) {
            controls << headerField(QStringLiteral("remarks"), QStringLiteral("Remarks"), 3);
            // A one-time document takes the other party as free text; one that settles bills or
            // invoices needs a real supplier or customer record, as the lines are searched by its
            // id.
            if (model->oneTime()) {
                controls << (payments() ? headerField(QStringLiteral("payee_name"), QStringLiteral("Payee"))
                                        : headerField(QStringLiteral("payer_name"), QStringLiteral("Payer")));
            } else {
                controls << (payments() ? headerPicker(partyKey(), QStringLiteral("Supplier"), lookups::kSuppliers)
                                        : headerPicker(partyKey(), QStringLiteral("Customer"), lookups::kClients));
            }
        }
        return controls;
    }

    QWidget *settlement() {
        const QString currency = model->currency();
        QList<QWidget *> controls;
        // The actual bank amount is asked for only when the document settles others, so a one-time
        // payment shows just the charge and its account.
        if (!model->oneTime()) {
            controls << headerField(QStringLiteral("bank_amount"), QStringLiteral("Actual bank amount · ") + currency);
        }
        if (payments()) {
            controls << headerField(QStringLiteral("bank_charge"), QStringLiteral("Bank charge · ") + currency);
            // The extra filter narrows the account search to the type "expense".
            controls << headerPicker(QStringLiteral("bank_charge_account_id"), QStringLiteral("Bank charge expense account"),
                                     lookups::kAccounts, {{QStringLiteral("type"), QStringLiteral("expense")}});
        }
        auto *section = new FinanceSection(
            QStringLiteral("Bank settlement"), new FinanceFields(controls, 260, 3),
            {.subtitle = QStringLiteral("For a foreign-currency document, enter the actual bank amount in ") + currency +
                         QLatin1Char('.')});
        section->setObjectName(QStringLiteral("bankSettlement"));
        return section;
    }

    QWidget *review() {
        auto *inner = new QWidget;
        auto *list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(12);
        if (journals()) {
            auto *totals = plainLabel(QString(), inner);
            totals->setObjectName(QStringLiteral("journalTotals"));
            totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Totals change with each edited line while the form itself stays, so they are worked
            // out again in a refresher and not when the section is built.
            refreshers.push_back([this, totals] { totals->setText(journalTotals()); });
            list->addWidget(totals);
        }
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        const bool revising = model->revising();
        auto *saveDraft = new OrvelButton(OrvelButton::Kind::Outlined,
                                          revising ? QStringLiteral("Save revision") : QStringLiteral("Save draft"), inner);
        saveDraft->setObjectName(QStringLiteral("saveDraft"));
        QObject::connect(saveDraft, &QAbstractButton::clicked, q, [this] { async::spawn(save(false)); });
        buttons->addWidget(saveDraft);
        OrvelButton *post = nullptr;
        // Without the right to post, or during a revision, there is no second button and the
        // pointer stays null; the refresher below tests for that. Both conditions are part of the
        // body's key, so a change of either builds this section again.
        if (model->canPost() && !revising) {
            post = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save and post"), inner);
            post->setObjectName(QStringLiteral("saveAndPost"));
            QObject::connect(post, &QAbstractButton::clicked, q, [this] { async::spawn(save(true)); });
            buttons->addWidget(post);
        }
        buttons->addStretch(1);
        refreshers.push_back([this, saveDraft, post] {
            // Saving is also held back while rateLoading() is true, so a document does not go out
            // in the middle of that load.
            const bool can = editable() && !model->rateLoading();
            saveDraft->setEnabled(can);
            if (post) post->setEnabled(can);
        });
        list->addLayout(buttons);
        auto *kept = plainLabel(QStringLiteral("Unfinished changes are saved on this device."), inner);
        theme::styleLabel(kept, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
        list->addWidget(kept);
        auto *section = new FinanceSection(QStringLiteral("Review and save"), inner);
        section->setObjectName(QStringLiteral("reviewAndSave"));
        return section;
    }

    QString journalTotals() const {
        // Collects both columns as the text stored in the draft and leaves the adding to
        // financeSum(), so no number is converted here. Without any lines it sums two empty lists.
        const Json &rows = linesOf(values());
        QStringList debits;
        QStringList credits;
        debits.reserve(qsizetype(rows.size()));
        credits.reserve(qsizetype(rows.size()));
        for (const Json &line : rows) {
            debits << textOf(line, "debit");
            credits << textOf(line, "credit");
        }
        const QString currency = model->currency();
        return QStringLiteral("Debit ") + money::formatMoney(json::fromQString(finance_draft::financeSum(debits)), currency) +
               QStringLiteral("     Credit ") +
               money::formatMoney(json::fromQString(finance_draft::financeSum(credits)), currency);
    }

    // ---------------------------------------------------------------- one line

    QString amountCurrency(const Json &line) const {
        // A line that settles a bill in USD shows "Amount · USD" even if the document itself is in
        // EUR; source() stored that code on the line. Lines without a code use the document's
        // currency.
        const QString own = textOf(line, "currency_code");
        return own.isEmpty() ? model->currency() : own;
    }

    // The reporting units offered on a line: "None", the line's own unit when the references lack
    // it, then the references' units.
    FinanceSelect::Choices unitChoices(const Json &line) const {
        FinanceSelect::Choices choices{{kNoUnit, QStringLiteral("None")}};
        const Json units = api::rows(JsonValues(model->references()).value("reporting_units"));
        const QString current = textOf(line, "reporting_unit_id");
        const bool listed = std::any_of(units.begin(), units.end(),
                                        [&](const Json &unit) { return JsonValues(unit).text("id") == current; });
        // Keeps the line's present unit selectable when the references no longer list it. With
        // unit 7 on the line and units 1 and 2 in the references, the choices are None, 7, 1, 2.
        if (!current.isEmpty() && !listed) choices.append({current, textOf(line, "reporting_unit_label")});
        for (const Json &unit : units) choices.append({JsonValues(unit).text("id"), JsonValues(unit).text("label")});
        return choices;
    }

    // Puts into one text what is fixed in a line's widget when it is built: the currency in the
    // caption and, for one-time documents, the unit choices. Typed values are left out, so editing
    // an amount leaves the shape as it was. Keep it in step with lineSection().
    QString lineShape(int, const Json &line) const {
        QStringList shape{amountCurrency(line)};
        if (model->oneTime()) {
            for (const auto &[key, label] : unitChoices(line)) shape << key << label;
        }
        return shape.join(QChar(0x1f));
    }

    // Builds the widget for one line and gathers a small update function per control, which the
    // returned refresh runs together. The given line serves for the first values only; later reads
    // and writes go by row number, so a callback must not keep the reference.
    FinanceDocumentLines::Section lineSection(int row, const Json &line) {
        const QString number = QString::number(row + 1);
        std::vector<std::function<void(const Json &, bool)>> parts;
        QList<QWidget *> controls;
        const bool oneTime = model->oneTime();
        // Makes a picker for a line. A dimension names another id on the same line that the search
        // depends on, or is null for none. It is kept as a bare pointer in the callbacks, so pass
        // string literals.
        const auto linePicker = [&](const QString &key, const QString &label, Lookup lookup, const char *dimension) {
            auto *cell = new PickerCell(label, key);
            cell->button()->setAccessibleDescription(QStringLiteral("Line ") + number);
            QObject::connect(cell->button(), &QAbstractButton::clicked, q, [this, key, label, lookup, dimension, row] {
                query::Pairs extra;
                const Json &rows = linesOf(values());
                // Read at the click and not when the line is built, so the filter uses the id
                // chosen last. The row is checked because the draft may hold fewer lines by then.
                if (dimension && row < int(rows.size())) extra.push_back({lit(dimension), textOf(rows[size_t(row)], dimension)});
                async::spawn(choose(lookup, key, extra, row, label));
            });
            const QString labelName = labelKey(key);
            parts.push_back([cell, labelName, dimension](const Json &line, bool editable) {
                const QString text = textOf(line, labelName.toUtf8().constData());
                // A dependent picker waits for its dimension: with no reporting unit on the line
                // the business unit button is disabled, and with unit 4 chosen it opens and
                // searches with reporting_unit_id 4.
                const bool available = !dimension || positive(JsonValues(line).value(dimension));
                cell->show(text.isEmpty() ? QStringLiteral("Select…") : text, editable && available);
            });
            controls << cell;
        };
        // The captions repeat on each line, so the accessible name adds the line's number to tell
        // the fields apart.
        const auto lineField = [&](const QString &key, const QString &label) {
            auto *field = new FinanceText({.label = label,
                                           .value = textOf(line, key.toUtf8().constData()),
                                           .onChanged = [model = model, row, key](const QString &text) {
                                               model->line(row, key, json::fromQString(text));
                                           }});
            field->setObjectName(key);
            field->input()->input()->lineEdit()->setAccessibleName(label + QStringLiteral(", line ") + number);
            parts.push_back([field, key](const Json &line, bool editable) {
                field->setValue(textOf(line, key.toUtf8().constData()));
                field->setEnabled(editable);
            });
            controls << field;
        };

        if (oneTime) {
            linePicker(QStringLiteral("account_id"), QStringLiteral("GL account"), lookups::kAccounts, nullptr);
        } else {
            auto *cell = new PickerCell(QStringLiteral("Document"), QStringLiteral("target"));
            QObject::connect(cell->button(), &QAbstractButton::clicked, q, [this, row] { async::spawn(source(row)); });
            parts.push_back([this, cell](const Json &line, bool editable) {
                const QString text = textOf(line, "target_label");
                // Disabled until a party is chosen, because source() sends the party's id with its
                // search.
                cell->show(text.isEmpty() ? QStringLiteral("Select a document") : text, editable && partyChosen());
            });
            controls << cell;
        }
        if (journals()) {
            lineField(QStringLiteral("debit"), QStringLiteral("Debit · ") + model->currency());
            lineField(QStringLiteral("credit"), QStringLiteral("Credit · ") + model->currency());
        } else {
            lineField(QStringLiteral("amount"), QStringLiteral("Amount · ") + amountCurrency(line));
        }
        // Journals keep the line's description under "memo", the other kinds under "description";
        // the caption is the same for both.
        lineField(journals() ? QStringLiteral("memo") : QStringLiteral("description"), QStringLiteral("Description"));
        if (oneTime) {
            // Maps a line without a unit to the "none" option; onChanged below does the reverse
            // and stores null. The key must be compared before it is parsed, as "none" is not a
            // number.
            const auto unitOf = [](const Json &line) {
                const QString unit = textOf(line, "reporting_unit_id");
                return unit.isEmpty() ? kNoUnit : unit;
            };
            auto *units = new FinanceSelect({.label = QStringLiteral("Reporting unit"),
                                             .value = unitOf(line),
                                             .options = unitChoices(line),
                                             .onChanged = [model = model, row](const QString &choice) {
                                                 model->line(row, QStringLiteral("reporting_unit_id"),
                                                             choice == kNoUnit ? Json(nullptr)
                                                                               : Json(api::parseInteger(choice.toStdString())));
                                             }});
            units->setObjectName(QStringLiteral("reporting_unit_id"));
            parts.push_back([units, unitOf](const Json &line, bool editable) {
                units->setValue(unitOf(line));
                units->select()->input()->setEnabled(editable);
            });
            controls << units;
            // Forms a chain with the select above: the reporting unit opens the business unit, and
            // the business unit opens the segment.
            linePicker(QStringLiteral("business_unit_id"), QStringLiteral("Business unit"), lookups::kBusinessUnits,
                       "reporting_unit_id");
            linePicker(QStringLiteral("segment_id"), QStringLiteral("Segment"), lookups::kSegments, "business_unit_id");
        }

        auto *remove = new IconButton(icons::kDelete, QStringLiteral("Remove line ") + number);
        remove->setObjectName(QStringLiteral("removeLine"));
        remove->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(remove, &QAbstractButton::clicked, q, [model = model, row] {
            model->update([row](Json &values) {
                Json &rows = values["lines"];
                // The row is checked against the current lines, so a late click on a line already
                // gone does nothing. Removing one moves the following lines up by one. The last
                // line can be removed too, which leaves an empty list.
                if (rows.is_array() && row >= 0 && row < int(rows.size())) rows.erase(rows.begin() + row);
            });
        });
        parts.push_back([remove](const Json &, bool editable) { remove->setEnabled(editable); });

        auto *section = new FinanceSection(QStringLiteral("Line ") + number, new FinanceFields(controls, 180, 7),
                                           {.trailing = remove});
        section->setObjectName(QStringLiteral("line-") + QString::number(row));
        // The update functions move into the returned callback and hold bare pointers to controls
        // inside the section; the callback must not be run once that widget has been deleted.
        return {.widget = section, .shape = {}, .refresh = [parts = std::move(parts)](const Json &line, bool editable) {
                    for (const auto &part : parts) part(line, editable);
                }};
    }
};

FinanceDocumentEditor::FinanceDocumentEditor(Session &session, FinanceDocument kind, std::optional<int64_t> recordId,
                                             QWidget *parent)
    : QWidget(parent), _state(new State(this, session, kind, recordId)) {
    setObjectName(QStringLiteral("financeDocumentEditor"));
    // Building first connects the draft's signal and draws its present state; the load started
    // next then reports to a page that is ready to follow it.
    _state->build();
    async::spawn(_state->model->initialize());
}

FinanceDocumentEditor::~FinanceDocumentEditor() {
    // The draft stays on the device; this view only lets go of it.
    QObject::disconnect(_state->model.get(), nullptr, this, nullptr);
    // Comes after the disconnect above: the connected callback uses this object, and the draft may
    // live on in other hands and signal again.
    delete _state;
}

FinanceDocument FinanceDocumentEditor::kind() const { return _state->kind; }
std::optional<int64_t> FinanceDocumentEditor::recordId() const { return _state->recordId; }
