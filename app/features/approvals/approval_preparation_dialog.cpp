/*
 * Lets the user fill in extra answers for a request, or choose one of its supplier quotes, on a
 * page of a modal. The state object holds the loaded preparation, the answers, the chosen quote
 * and what is pending; widgets pass changes to it, and its updated signal runs refresh, which
 * brings them back in line with it. The fields or quote cards are built once, by the first refresh
 * that finds the state not loading. The footer button saves, or retries a pending upload or
 * removal. Leaving goes through the pop guard and requestClose, which asks before answers are
 * lost, and ends in closeWith.
 */
#include "features/approvals/approval_preparation_dialog.h"

#include "core/account/session.h"
#include "core/approvals/approval_preparation.h"
#include "core/approvals/approval_preparation_editor.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business_common/money.h"
#include "features/approvals/approval_attachment.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr char32_t kUploadGlyph = 0xF203;
constexpr char32_t kCalendarGlyph = 0xF365;
constexpr char32_t kNoQuotesGlyph = 0xF2BC;
constexpr char32_t kEmptyGlyph = 0xF391;
// The range the calendar offers; chooseDate checks the years of a typed date against the same two
// years before it opens.
const QDate kFirstDay(1900, 1, 1);
const QDate kLastDay(2200, 1, 1);

// One picker shared by all dialogs of the process. It starts as an empty function, which pick()
// takes as the sign to open a QFileDialog.
ApprovalPreparationDialog::FilePicker &filePicker() {
    static ApprovalPreparationDialog::FilePicker current;
    return current;
}

using approval_preparation_dialog::label;

// A boolean is turned into the string "true" or "false" before scalar sees it. Options and stored
// answers both pass through here, so they are compared as text whatever their JSON types.
QString valueText(const Json &value) { return approval_preparation::scalar(value.is_boolean() ? Json(value.dump()) : value); }

// The options of a choice field: (value text, label).
QList<std::pair<QString, QString>> optionsOf(const Json &field) {
    QList<std::pair<QString, QString>> options;
    for (const Json &option : JsonValues(field).list("options")) {
        const QString value = valueText(JsonValues(option).value("value"));
        // The value text is the fallback label, so that an option without a label still has
        // something to show.
        options.append({value, JsonValues(option).text("label", value)});
    }
    return options;
}

// A supplier quote's card. With a choice on it, a click anywhere on the card (outside its
// document's tile) or Return on it chooses the quote, as its small radio button does.
class QuoteCard : public QFrame {
public:
    explicit QuoteCard(QWidget *parent) : QFrame(parent) { setFrameShape(QFrame::StyledPanel); }

    // Until this is called the card is a plain frame, as each handler checks _choice first. With
    // the focus proxy, focus given to the card goes to the button.
    void setChoice(QAbstractButton *choice) {
        _choice = choice;
        setFocusProxy(choice);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (!_choice || event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
        // Accepting the press keeps it from going on to the widgets behind the card; the choice
        // itself is made on release.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A press that is dragged off the card and released outside it chooses nothing.
        if (!_choice || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return QFrame::mouseReleaseEvent(event);
        choose(Qt::MouseFocusReason);
        event->accept();
    }
    // Return and Enter reach the card from its radio button, which takes Space itself.
    void keyPressEvent(QKeyEvent *event) override {
        if (_choice && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            choose(Qt::OtherFocusReason);
            event->accept();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    // Callers have checked that _choice is set. click() emits clicked, the signal buildQuotes
    // listens to, so a click on the card and one on the radio button take the same path; a
    // disabled button makes the whole card do nothing.
    void choose(Qt::FocusReason reason) {
        if (!_choice->isEnabled()) return;
        _choice->setFocus(reason);
        _choice->click();
    }

    QAbstractButton *_choice = nullptr;
};

} // namespace

// The widgets of one editable field.
struct ApprovalPreparationDialog::Row {
    QString key;
    QString type;
    // A copy from the time the row was built. A document uploaded later does not show in it, which
    // is why fileBox reads the state's preparation instead.
    Json field;
    QWidget *box = nullptr;
    // Of input, select, check, chips and fileArea, fieldWidget fills the one that fits the type;
    // the others stay null or empty, and code that uses one must test for it.
    OrvelInput *input = nullptr;
    OrvelSelect *select = nullptr;
    QCheckBox *check = nullptr;
    QList<QAbstractButton *> chips;
    QWidget *fileArea = nullptr;
    QString fileShown; // the "file" map last shown, as JSON text
    // What refresh enables and disables together with the state's editable(); a date field has its
    // calendar button here as well as its input.
    QList<QWidget *> controls;
    QLabel *error = nullptr;
};

void ApprovalPreparationDialog::setFilePickerForTesting(FilePicker picker) { filePicker() = std::move(picker); }

ApprovalPreparationDialog::ApprovalPreparationDialog(Session &session, const Json &record, bool quotesMode, QWidget *parent)
    : QWidget(parent), _session(&session) {
    setObjectName(QStringLiteral("approvalPreparationDialog"));
    const JsonValues at(record);
    // Made before any widget code that reads it: the refresh() at the end of this constructor
    // already needs it.
    _state = std::make_unique<ApprovalPreparation>(session, at.text("type"), at.number("id"), quotesMode);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, quotesMode ? QStringLiteral("Compare supplier quotes")
                                                                : QStringLiteral("Approver information")));
    _progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(3);
    _progress->setAccessibleName(QStringLiteral("Loading"));
    column->addWidget(_progress);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _body = new QWidget(scroll);
    _bodyColumn = new QVBoxLayout(_body);
    _bodyColumn->setContentsMargins(16, 16, 16, 16);
    _bodyColumn->setSpacing(16);
    _notice = new Notice(QString(), {}, QMargins(), _body);
    _bodyColumn->addWidget(_notice);
    // Also the marker for the content: fields, quotes and the empty state are inserted just before
    // this card, so the notice stays above them and the progress below.
    _uploadCard = new OrvelUploadProgress({}, _body);
    _uploadCard->setVisible(false);
    _bodyColumn->addWidget(_uploadCard);
    _bodyColumn->addStretch();
    scroll->setWidget(_body);
    column->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 16);
    footer->addStretch();
    _close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), this);
    _close->setObjectName(QStringLiteral("closePreparation"));
    _save = new OrvelButton(OrvelButton::Kind::Filled, QString(), this);
    _save->setObjectName(QStringLiteral("savePreparation"));
    footer->addWidget(_close);
    footer->addWidget(_save);
    column->addLayout(footer);
    connect(_close, &QAbstractButton::clicked, this, [this] { async::spawn(requestClose()); });
    connect(_save, &QAbstractButton::clicked, this, &ApprovalPreparationDialog::footerAction);
    connect(_state.get(), &ApprovalPreparation::updated, this, &ApprovalPreparationDialog::refresh);
    // Shows the state as it is before loading. build() runs only once, so the state must report
    // loading() here; otherwise _built would be set while the preparation is still empty.
    refresh();
    async::spawn(start());
}

// Defined here, where Row is a complete type, as the unique_ptr that owns each row needs to delete
// it.
ApprovalPreparationDialog::~ApprovalPreparationDialog() = default;

// Null for an unknown key, for a field that is not editable and before the fields are built.
QWidget *ApprovalPreparationDialog::fieldRow(const QString &key) const {
    Row *row = _rowByKey.value(key);
    return row ? row->box : nullptr;
}

QCoro::Task<> ApprovalPreparationDialog::start() { co_await _state->load(); }

void ApprovalPreparationDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The dialog is made without a parent and stands in its sheet only later, so the guard is set
    // on show rather than in the constructor. A show without a sheet leaves _guarded false and the
    // next one tries again.
    if (_guarded) return;
    ModalSheet *sheet = ModalSheet::of(this);
    if (!sheet) return;
    _guarded = true;
    QPointer self(this);
    // Escape and the bar's "Close" come here: they leave only when nothing would be lost, else
    // they become the close with its question.
    sheet->navigator()->setPopGuard([self] {
        // True lets the page go. closeWith sets _closing before it pops, so that its own pop is
        // not held back by the very answers the user agreed to lose.
        if (!self || self->_closing) return true;
        const ApprovalPreparation &state = *self->_state;
        if (!state.saving() && !state.dirty() && !state.unconfirmed()) return true;
        // A running save refuses to leave without a question, and a question already open is not
        // asked twice.
        if (!state.saving() && !self->_asking) async::spawn(self->requestClose());
        return false;
    });
}

void ApprovalPreparationDialog::build() {
    // Set even when the preparation is empty: nothing is built then, and refresh shows either the
    // error or the empty state.
    _built = true;
    if (_state->preparation().empty()) return;
    if (_state->quotesMode()) {
        buildQuotes();
    } else {
        buildFields();
    }
}

void ApprovalPreparationDialog::buildFields() {
    // Each insertion pushes the upload card down by one, and counting on from its first place
    // keeps the fields in their given order. With the notice at 0 and the card at 1, three fields
    // go to 1, 2 and 3 and the card ends at 4.
    int at = _bodyColumn->indexOf(_uploadCard);
    for (const Json &field : JsonValues(_state->preparation()).list("fields")) {
        // A field that is not editable gets no row, so refresh never meets it and nothing here can
        // change its answer.
        if (!api::flagOf(JsonValues(field).value("editable"))) continue;
        _bodyColumn->insertWidget(at++, fieldWidget(field));
    }
    // The editor opens where the user types: the first text field. A select is passed over, since
    // its options would open by themselves, before the editor is even laid out.
    for (const auto &row : _rows) {
        if (!row->input || !approval_preparation::approvalFieldVisible(row->field, _state->answers())) continue;
        row->input->field()->setFocus(Qt::OtherFocusReason);
        break;
    }
}

// Makes the widgets for one field, registers its row and returns the box for the caller to place.
// Starting values are set before the signals are connected, so that building a field does not
// count as an answer by the user.
QWidget *ApprovalPreparationDialog::fieldWidget(const Json &field) {
    // On the heap, because the select's callback and _rowByKey keep a plain pointer to the row.
    // Its address stays the same when the unique_ptr moves into _rows, even as that grows.
    auto owned = std::make_unique<Row>();
    Row &row = *owned;
    const JsonValues at(field);
    row.key = at.text("key");
    row.type = at.text("type");
    row.field = field;
    row.box = new QWidget(_body);
    row.box->setObjectName(QStringLiteral("field:") + row.key);
    auto *column = new QVBoxLayout(row.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QString title = at.text("label");
    const bool required = at.flag("required");
    const QString key = row.key;
    const QString type = row.type;
    const Json answer = JsonValues(_state->answers()).value(key.toStdString());
    // The other types need no title above them: a checkbox shows it as its own text, and an input
    // takes it as its label along with the required mark.
    if (type == QLatin1String("file") || type == QLatin1String("select") || type == QLatin1String("radio") ||
        type == QLatin1String("multi_select")) {
        column->addWidget(label(required ? title + QStringLiteral(" *") : title, row.box, 13, 500));
    }
    if (type == QLatin1String("file")) {
        row.fileArea = new QWidget(row.box);
        new QVBoxLayout(row.fileArea);
        row.fileArea->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(row.fileArea);
        column->addWidget(label(QStringLiteral("Up to 20 MB. Uploaded documents are saved immediately."), row.box, 12, 400, true));
    } else if (type == QLatin1String("checkbox")) {
        row.check = new QCheckBox(title, row.box);
        // Checked only for a JSON true; null, or the string "true", leaves the box unchecked.
        row.check->setChecked(answer.is_boolean() && answer.get<bool>());
        row.check->setAccessibleName(title);
        connect(row.check, &QCheckBox::toggled, this, [this, key](bool on) { _state->setAnswer(key, on); });
        column->addWidget(row.check);
        row.controls.append(row.check);
    } else if (type == QLatin1String("select") || type == QLatin1String("radio")) {
        // The empty first value stands for no answer, and choosing it sets the answer back to
        // null.
        QList<SelectItem> items{{QString(), QStringLiteral("Choose an option")}};
        QString current;
        for (const auto &[value, text] : optionsOf(field)) {
            items.append({value, text});
            // An answer that matches none of the options leaves current empty, so the select shows
            // "Choose an option".
            if (!answer.is_null() && value == valueText(answer)) current = value;
        }
        Row *owner = &row;
        row.select = new OrvelSelect({.value = current,
                                      .items = items,
                                      .onChanged = [this, key, owner](const QVariant &value) {
                                          // The select shows what its owner says: the choice first,
                                          // or it falls back to the loaded answer when it lets go.
                                          owner->select->setValue(value);
                                          const QString text = value.toString();
                                          // A choice is stored as the option's value text, not in
                                          // the JSON type the option had; valueText makes the two
                                          // comparable again.
                                          _state->setAnswer(key, text.isEmpty() ? Json() : Json(text.toStdString()));
                                      },
                                      .label = title},
                                     row.box);
        column->addWidget(row.select);
        row.controls.append(row.select);
    } else if (type == QLatin1String("multi_select")) {
        // Many options wrap onto further lines rather than widen the dialog.
        auto *holder = new QWidget(row.box);
        auto *chips = new FlowLayout(holder, {.gap = 8, .lineGap = 4});
        const Json chosen = answer.is_array() ? answer : Json::array();
        for (const auto &[value, text] : optionsOf(field)) {
            auto *chip = new QCheckBox(text, row.box);
            chip->setAccessibleName(title + QStringLiteral(": ") + text);
            bool on = false;
            for (const Json &element : chosen) on = on || valueText(element) == value;
            chip->setChecked(on);
            connect(chip, &QCheckBox::toggled, this, [this, key, value](bool checked) {
                // Read from the state on each toggle and not captured once, or a second chip would
                // undo what the first one changed.
                Json list = JsonValues(_state->answers()).value(key.toStdString());
                if (!list.is_array()) list = Json::array();
                Json next = Json::array();
                for (const Json &element : list) {
                    if (valueText(element) != value) next.push_back(element);
                }
                // The value was left out of the copy above, so it cannot be in the list twice.
                // From ["a","b"], unchecking a gives ["b"], and checking it again gives ["b","a"].
                if (checked) next.push_back(value.toStdString());
                _state->setAnswer(key, std::move(next));
            });
            chips->addWidget(chip);
            row.chips.append(chip);
            row.controls.append(chip);
        }
        column->addWidget(holder);
    } else {
        // This branch takes dates, text areas and each type not named above, which becomes a
        // single line of text.
        const bool date = type == QLatin1String("date");
        const bool area = type == QLatin1String("textarea");
        IconButton *calendar = nullptr;
        // Made before the input, which takes it as its suffix.
        if (date) {
            calendar = new IconButton(kCalendarGlyph, QStringLiteral("Choose ") + title, row.box);
            calendar->setAccessibleName(QStringLiteral("Choose ") + title);
            connect(calendar, &QAbstractButton::clicked, this, [this, key] { async::spawn(chooseDate(key)); });
            row.controls.append(calendar);
        }
        row.input = new OrvelInput({.label = title,
                                    .hint = date ? QStringLiteral("YYYY-MM-DD") : QString(),
                                    .required = required,
                                    .capitalization = OrvelInput::Capitalization::Sentences,
                                    .showCounter = false,
                                    .maxLines = area ? 4 : 1,
                                    .maxLength = date ? std::nullopt : std::optional<int>(area ? 40000 : 4000),
                                    .suffix = calendar},
                                   row.box);
        row.input->setText(ApprovalPreparation::answerText(answer));
        column->addWidget(row.input);
        row.controls.append(row.input);
        // Connected after the text is set: only typing changes the answer.
        connect(row.input, &OrvelInput::textChanged, this, [this, key, type, date](const QString &text) {
            // A date is stored as typed, unparsed, and an emptied one as null; for other types
            // typedAnswer decides from the type what the text becomes.
            _state->setAnswer(key, date ? (text.isEmpty() ? Json() : Json(text.toStdString()))
                                        : ApprovalPreparation::typedAnswer(type, text));
        });
    }
    if (const QString description = at.text("description"); !description.isEmpty())
        column->addWidget(label(description, row.box, 12, 400, true));
    row.error = new QLabel(row.box);
    row.error->setWordWrap(true);
    row.error->setTextFormat(Qt::PlainText);
    theme::styleLabel(row.error, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(t.color(t.colors.error)); });
    row.error->setVisible(false);
    column->addWidget(row.error);
    QWidget *box = row.box;
    // _rows owns the row and _rowByKey only borrows it, so a row must not leave _rows while its
    // key is still listed.
    _rowByKey.insert(row.key, owned.get());
    _rows.push_back(std::move(owned));
    if (type == QLatin1String("file")) fileBox(*_rows.back());
    return box;
}

// The stored document and its buttons, made again whenever the stored document changes.
void ApprovalPreparationDialog::fileBox(Row &row) {
    Json file = Json::object();
    // Looked up by key in the current preparation; with no match, or no document, file stays an
    // empty object, which means nothing is stored.
    for (const Json &field : JsonValues(_state->preparation()).list("fields")) {
        if (JsonValues(field).text("key") == row.key) file = JsonValues(field).obj("file");
    }
    const QString shown = QString::fromStdString(file.dump());
    // refresh comes here on every update, and without this return each one would make the tile and
    // buttons anew and take the focus from them. The first call passes, since even an empty object
    // dumps to "{}" and fileShown starts empty.
    if (shown == row.fileShown && !row.fileArea->layout()->isEmpty()) return;
    row.fileShown = shown;
    // A file row's controls are its buttons alone, made here.
    row.controls.clear();
    while (QLayoutItem *item = row.fileArea->layout()->takeAt(0)) delete item;
    // Later: one of them may be the button whose press led here.
    for (QWidget *old : row.fileArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // Deleting the layout items above left their widgets alive as children of the area. They
        // are taken out at once, so that until deleteLater runs nobody finds two buttons of the
        // same object name.
        old->setParent(nullptr);
        old->deleteLater();
    }
    const bool stored = !file.empty();
    if (stored && _session) {
        auto *tile = new ApprovalAttachment(*_session, file, row.fileArea);
        tile->setObjectName(QStringLiteral("storedDocument"));
        row.fileArea->layout()->addWidget(tile);
    }
    auto *buttons = new QHBoxLayout;
    auto *upload = new OrvelButton(OrvelButton::Kind::Outlined,
                                   stored ? QStringLiteral("Replace document") : QStringLiteral("Upload document"), row.fileArea);
    upload->setObjectName(QStringLiteral("uploadDocument"));
    upload->setGlyph(kUploadGlyph);
    // The handlers capture the key and let the state find the field, so they do not depend on the
    // row.
    const QString key = row.key;
    connect(upload, &QAbstractButton::clicked, this, [this, key] { async::spawn(pick(key)); });
    buttons->addWidget(upload);
    row.controls.append(upload);
    if (stored) {
        auto *remove = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Remove"), row.fileArea);
        remove->setObjectName(QStringLiteral("removeDocument"));
        remove->setAccessibleName(QStringLiteral("Remove document"));
        connect(remove, &QAbstractButton::clicked, this, [this, key] { async::spawn(_state->remove(key)); });
        buttons->addWidget(remove);
        row.controls.append(remove);
    }
    buttons->addStretch();
    static_cast<QVBoxLayout *>(row.fileArea->layout())->addLayout(buttons);
}

void ApprovalPreparationDialog::buildQuotes() {
    const Json &preparation = _state->preparation();
    int at = _bodyColumn->indexOf(_uploadCard);
    if (JsonValues(preparation).flag("quote_required"))
        _bodyColumn->insertWidget(at++, label(QStringLiteral("Choose the supplier quote to use for final approval."), _body));
    const Json quotes = JsonValues(preparation).list("quotes");
    if (quotes.empty()) {
        _empty = new EmptyState(QStringLiteral("No supplier quotes yet"),
                                QStringLiteral("Submitted quotes will appear here for you to compare."), kNoQuotesGlyph, false,
                                nullptr, _body);
        _bodyColumn->insertWidget(at, _empty);
        return;
    }
    // When false the cards have no radio button, _quoteChoices stays empty and the quotes can only
    // be read.
    const bool selectable = JsonValues(preparation).flag("can_select_quote");
    // Radio buttons exclude each other by themselves only under one parent. These sit on separate
    // cards, so the group is what leaves just one checked.
    auto *group = new QButtonGroup(this);
    for (const Json &quote : quotes) {
        const JsonValues q(quote);
        auto *card = new QuoteCard(_body);
        card->setObjectName(QStringLiteral("quote:") + QString::number(q.number("id")));
        auto *column = new QVBoxLayout(card);
        column->setSpacing(4);
        auto *line = new QHBoxLayout;
        const QString supplier = q.text("supplier_name", QStringLiteral("Supplier"));
        const Json &amount = q.value("amount");
        // A missing amount gives an empty price rather than a zero.
        const QString price = amount.is_null() ? QString() : money::formatMoney(amount, q.text("currency"));
        if (selectable) {
            auto *radio = new QRadioButton(card);
            // The button has no text of its own; supplier and price stand in separate labels
            // beside it.
            radio->setAccessibleName(supplier + QStringLiteral(", ") + price);
            const int64_t id = q.number("id");
            group->addButton(radio);
            // clicked and not toggled: refresh calls setChecked, which emits toggled but not
            // clicked, so the state is not told what it has just said.
            connect(radio, &QAbstractButton::clicked, this, [this, id] { _state->setQuote(id); });
            line->addWidget(radio);
            card->setChoice(radio);
            // Appended once for each quote in the order of the list, as refresh pairs buttons and
            // quotes by position. Skipping a quote here would shift all the following ones.
            _quoteChoices.append(radio);
        }
        line->addWidget(label(supplier, card, 14, 600), 1);
        line->addWidget(label(price, card, 14, 600));
        column->addLayout(line);
        if (q.flag("preferred")) {
            auto *preferred = new QLabel(QStringLiteral("Requester preferred"), card);
            theme::styleLabel(preferred, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(QColor::fromRgba(0xFFD54C48)); });
            column->addWidget(preferred);
        }
        // Only null leaves this line out; a lead time of 0 is still shown.
        if (!q.value("lead_time_days").is_null())
            column->addWidget(label(QStringLiteral("Delivery · ") + approval_preparation::scalar(q.value("lead_time_days")) +
                                        QStringLiteral(" days"), card, 13, 400, true));
        if (const QString terms = q.text("payment_terms"); !terms.isEmpty())
            column->addWidget(label(QStringLiteral("Payment · ") + terms, card, 13, 400, true));
        if (const QString notes = q.text("notes"); !notes.isEmpty()) column->addWidget(label(notes, card));
        if (!q.text("document_url").isEmpty() && _session) {
            const Json document = {{"name", q.textUtf8("document_name", "Supplier quote")}, {"url", q.textUtf8("document_url")}};
            auto *tile = new ApprovalAttachment(*_session, document, card);
            tile->setObjectName(QStringLiteral("quoteDocument"));
            column->addWidget(tile);
        }
        _bodyColumn->insertWidget(at++, card);
    }
    // Focus alone chooses nothing; Return, Space or a click does.
    if (!_quoteChoices.isEmpty()) _quoteChoices.first()->setFocus(Qt::OtherFocusReason);
}

// Brings the widgets in line with the state. It runs for each updated signal and once from the
// constructor, so it may find any part not built yet, and running it again with the same state
// must change nothing.
void ApprovalPreparationDialog::refresh() {
    const ApprovalPreparation &state = *_state;
    _progress->setVisible(state.loading());
    _notice->setMessage(state.errorText());
    if (!state.loading() && !_built) build();
    // An error already explains why there is no content, so the empty state is kept for a load
    // that ended without one. _empty makes sure it is added once.
    const bool nothing = !state.loading() && state.preparation().empty() && state.errorText().isEmpty();
    if (nothing && !_empty) {
        _empty = new EmptyState(QStringLiteral("No preparation available"),
                                QStringLiteral("There is no additional information to complete for this request."), kEmptyGlyph,
                                false, nullptr, _body);
        _bodyColumn->insertWidget(_bodyColumn->indexOf(_uploadCard), _empty);
    }
    const bool editable = state.editable();
    for (const auto &row : _rows) {
        // Before the controls are enabled below: fileBox may replace the buttons in row->controls,
        // and the new ones need the current editable value too.
        if (row->fileArea) fileBox(*row);
        // Worked out on every update, because the answers decide which fields show. A hidden row
        // keeps its widgets and what is in them.
        row->box->setVisible(approval_preparation::approvalFieldVisible(row->field, state.answers()));
        for (QWidget *control : std::as_const(row->controls)) control->setEnabled(editable);
        const QString error = state.fieldError(row->key);
        row->error->setText(error);
        row->error->setVisible(!error.isEmpty());
    }
    for (QAbstractButton *choice : std::as_const(_quoteChoices)) choice->setEnabled(editable);
    if (!_quoteChoices.isEmpty()) {
        const Json quotes = JsonValues(state.preparation()).list("quotes");
        for (int i = 0; i < _quoteChoices.size() && size_t(i) < quotes.size(); ++i) {
            // With quotes 7 and 9 and quoteId 9, the first button gets false and the second true;
            // without a quoteId each gets false.
            _quoteChoices[i]->setChecked(state.quoteId() && JsonValues(quotes[size_t(i)]).number("id") == *state.quoteId());
        }
    }
    _uploadCard->setVisible(state.upload().has_value());
    if (state.upload()) _uploadCard->setProgress(*state.upload());

    // Matches the pop guard, which refuses to leave during a save.
    _close->setEnabled(!state.saving());
    const JsonValues preparation(state.preparation());
    const bool mayEdit = state.quotesMode() ? preparation.flag("can_select_quote") : preparation.flag("can_edit_fields");
    // The retries come before saving, upload first, in the same order as in footerAction; the two
    // must stay alike or the button would do something other than it says. A retry is offered even
    // when mayEdit is false.
    if (state.pendingUpload()) {
        _save->setText(QStringLiteral("Retry upload"));
        _save->setEnabled(!state.saving());
        _save->setVisible(true);
    } else if (state.pendingRemoval()) {
        _save->setText(QStringLiteral("Retry removal"));
        _save->setEnabled(!state.saving());
        _save->setVisible(true);
    } else {
        _save->setVisible(mayEdit);
        // Saving wins over uncertain, so a retry under way reads "Saving…". An uncertain save does
        // not disable the button below, since pressing it is the retry.
        _save->setText(state.saving()      ? QStringLiteral("Saving…")
                       : state.uncertain() ? QStringLiteral("Retry save")
                       : state.quotesMode() ? QStringLiteral("Save selection")
                                            : QStringLiteral("Save answers"));
        // Quotes can be saved only once one is chosen; for answers nothing is checked here.
        _save->setEnabled(!state.saving() && !state.loading() && _session && !_session->isClosed() &&
                          (!state.quotesMode() || state.quoteId()));
    }
    _save->setAccessibleName(_save->text());
    // There is no sheet during the constructor's refresh, when the dialog has not been placed yet.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(state.saving());
}

void ApprovalPreparationDialog::footerAction() {
    if (_state->pendingUpload()) {
        async::spawn(_state->sendUpload());
    } else if (const std::optional<QString> removal = _state->pendingRemoval()) {
        async::spawn(_state->remove(*removal));
    } else {
        async::spawn(save());
    }
}

// The dialog can be gone when the save returns, hence self. A save that fails leaves the page
// open, and its message arrives through refresh.
QCoro::Task<> ApprovalPreparationDialog::save() {
    const QPointer self(this);
    const bool saved = co_await _state->save();
    if (self && saved) closeWith(true);
}

QCoro::Task<> ApprovalPreparationDialog::pick(QString fieldKey) {
    if (!_state->editable()) co_return;
    const FilePicker &picker = filePicker();
    // The user may pick several files, but only the first path is passed on. An empty list means
    // the picker was cancelled.
    const QStringList paths = picker ? picker(this) : QFileDialog::getOpenFileNames(this, QStringLiteral("Upload document"));
    if (paths.isEmpty()) co_return;
    co_await _state->choose(std::move(fieldKey), paths.first());
}

QCoro::Task<> ApprovalPreparationDialog::chooseDate(QString key) {
    const QPointer self(this);
    Row *row = _rowByKey.value(key);
    if (!row || !row->input || !_state->editable()) co_return;
    // The text may be an ISO date-time or a plain date: "2024-05-01T08:30:00" opens the calendar
    // on 1 May 2024. Empty or unreadable text, or a year outside 1900 to 2200, opens it on today.
    QDate start = QDateTime::fromString(row->input->text(), Qt::ISODate).date();
    if (!start.isValid()) start = QDate::fromString(row->input->text(), Qt::ISODate);
    if (!start.isValid() || start.year() < 1900 || start.year() > 2200) start = QDate::currentDate();
    auto *calendar = new QCalendarWidget;
    calendar->setDateRange(kFirstDay, kLastDay);
    calendar->setSelectedDate(start);
    // The calendar is handed to the dialog and may go with it, so it is checked before the
    // selected date is read.
    const QPointer<QCalendarWidget> picked(calendar);
    OrvelDialog *dialog = orvel_dialogs::pickerDialog(this, QStringLiteral("Choose ") + JsonValues(row->field).text("label"),
                                                      QStringLiteral("preparationDate"), calendar);
    const int result = co_await orvel_dialogs::exec(dialog);
    if (!self || result != QDialog::Accepted || !picked) co_return;
    // Looked up again, since the pointer from before the wait is not relied on. Setting the text
    // emits textChanged, which passes the date to the state just as typing does.
    row = _rowByKey.value(key);
    if (row && row->input) row->input->setText(picked->selectedDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QCoro::Task<> ApprovalPreparationDialog::requestClose() {
    if (_state->saving() || _closing || _asking) co_return;
    const QPointer self(this);
    // Set before the wait, so that another Escape or press on "Close" meanwhile opens no second
    // question. Each way on from here must reset it, or the dialog could no longer be closed by
    // the user.
    _asking = true;
    const ApprovalPreparation &state = *_state;
    if (state.dirty() || state.unconfirmed()) {
        ConfirmDialog::Options question{
            .title = QStringLiteral("Close without saving?"),
            .message = state.unconfirmed()
                           ? QStringLiteral("The last action has not been confirmed. Reopen the request to check its result "
                                            "before making another change.")
                           : QStringLiteral("Your unsaved answers or quote selection will be discarded. Documents already "
                                            "uploaded remain saved."),
            .confirmLabel = QStringLiteral("Close"),
            .cancelLabel = QStringLiteral("Keep editing"),
            .name = QStringLiteral("closePreparationDialog")};
        const bool close = co_await confirmAction(this, std::move(question));
        // Nothing of the dialog may be touched once it is gone, not even _asking.
        if (!self) co_return;
        _asking = false;
        if (!close) co_return;
    }
    _asking = false;
    // Uploads and removals take effect at once, so the caller learns of them even when the answers
    // are dropped.
    closeWith(_state->documentsChanged());
}

void ApprovalPreparationDialog::closeWith(bool result) {
    // Set before pop, for the guard reads it. When there is no navigator or the pop is refused it
    // goes back to false, so the guard protects unsaved answers again.
    _closing = true;
    // refresh may have left the sheet busy from the save that led here.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(false);
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !navigator->pop(std::any(result))) _closing = false;
}

namespace approval_preparation_dialog {

// Plain text keeps names, notes and terms from being read as markup. The style is a function of
// the theme, from which the muted or normal colour is taken.
QLabel *label(const QString &text, QWidget *parent, qreal size, int weight, bool muted) {
    auto *made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    theme::styleLabel(made, [size, weight, muted](const theme::Theme &t) {
        return t.text.bodyMedium.withSize(size).withWeight(weight).withColor(muted ? t.muted() : t.color(t.colors.onSurface));
    });
    return made;
}

// The builder holds its own copy of the record, so it does not depend on the caller's. The session
// is held by plain pointer and must outlive the modal. The bool is the one closeWith puts into its
// std::any: true when answers were saved or documents changed.
QCoro::Task<std::optional<bool>> edit(QWidget *context, Session &session, Json record, bool quotesMode) {
    Session *owner = &session;
    const std::function<QWidget *()> builder = [owner, record, quotesMode]() -> QWidget * {
        return new ApprovalPreparationDialog(*owner, record, quotesMode);
    };
    navigation::ModalOptions size{.width = quotesMode ? 860 : 760, .height = 700};
    co_return co_await navigation::showOrvelModal<bool>(context, builder, size);
}

} // namespace approval_preparation_dialog
