/*
 * Turns typing and cursor moves in an input into a list of people, and writes the chosen one back
 * into the text. Edits, cursor moves and new people lists lead to rebuild(), which asks
 * composer_editing for the mention at the cursor, fills the rows from the local list or the last
 * answered lookup and ends in placeList(). A lookup passes through the timer and runLookup(),
 * which caches the answer under its query and calls rebuild() again. Changes made by the field
 * itself go through setValue(), where _applying keeps edited() quiet and _last is renewed for the
 * next edit.
 */
#include "ui/mention_field.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/text_rules.h"
#include "ui/avatar.h"
#include "ui/mention_editing_controller.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

constexpr int kMentionListMaxHeight = 220;
constexpr int kMentionListGap = 4;
constexpr int kMentionRowHeight = 36;

QPixmap mentionAvatar(const QString &name, const QWidget *context) {
    const qreal ratio = context->devicePixelRatioF();
    // Sized in device pixels: at a ratio of 1.5 this is 36 by 36, while the painter still works in
    // 24 by 24 logical units.
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    avatar::paint(painter, QRectF(0, 0, 24, 24), avatar::Look{.name = name}, theme::of(context));
    return pixmap;
}

} // namespace

MentionField::MentionField(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _input = new OrvelInput({.label = _options.label,
                             .hint = _options.hint,
                             .enabled = _options.enabled,
                             .capitalization = OrvelInput::Capitalization::Sentences,
                             .showLabel = !_options.label.isEmpty(),
                             .showCounter = false,
                             .minLines = _options.minLines,
                             .maxLines = std::max(1, _options.maxLines)},
                            this);
    column->addWidget(_input);

    QWidget *field = editor();
    field->installEventFilter(this);
    if (auto *multi = qobject_cast<QPlainTextEdit *>(field)) {
        new MentionEditingController(multi, [this] { return chosenNames(); });
        connect(multi, &QPlainTextEdit::cursorPositionChanged, this, &MentionField::rebuild);
    } else if (auto *line = qobject_cast<QLineEdit *>(field)) {
        connect(line, &QLineEdit::cursorPositionChanged, this, &MentionField::rebuild);
    }
    connect(_input, &OrvelInput::textChanged, this, &MentionField::edited);

    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    _overlay = frame;
    _overlay->setObjectName(QStringLiteral("mentionSuggestions"));
    _overlay->setFocusPolicy(Qt::NoFocus);
    _overlay->setAutoFillBackground(true);
    _overlay->hide();
    auto *overlayColumn = new QVBoxLayout(_overlay);
    overlayColumn->setContentsMargins(0, 4, 0, 4);
    _rows = new QStandardItemModel(this);
    _list = new QListView(_overlay);
    _list->setObjectName(QStringLiteral("mentionSuggestionList"));
    _list->setAccessibleName(QStringLiteral("People to mention"));
    _list->setModel(_rows);
    // Taps on the list count as taps inside the input: the input keeps the focus.
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setFrameShape(QFrame::NoFrame);
    // QStandardItem is editable by default, so a double click would open an editor on the name.
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setUniformItemSizes(true);
    _list->setIconSize(QSize(24, 24));
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    overlayColumn->addWidget(_list);

    _lookupTimer = (_options.clock ? *_options.clock : Clock::system()).createTimer(this);
    _lookupTimer->setSingleShot(true);
    // The query is read when the timer fires, so quick typing leads to one lookup, for the latest
    // query.
    connect(_lookupTimer, &ClockTimer::timeout, this, [this] { async::spawn(runLookup(_pendingQuery)); });
    _last = value();
}

MentionField::~MentionField() {
    // The list lives in the window's layer while shown; it goes with the field.
    delete _overlay.data();
}

QWidget *MentionField::editor() const { return _input->field(); }

QString MentionField::text() const { return _input->text(); }

void MentionField::setText(const QString &text) { setValue(composer_editing::EditingValue::at(text, static_cast<int>(text.size()))); }

void MentionField::setEnabled(bool enabled) {
    _options.enabled = enabled;
    _input->setEnabled(enabled);
    rebuild();
}

composer_editing::EditingValue MentionField::value() const {
    composer_editing::EditingValue value;
    if (auto *multi = qobject_cast<QPlainTextEdit *>(editor())) {
        const QTextCursor cursor = multi->textCursor();
        value.text = multi->toPlainText();
        value.selectionBase = cursor.anchor();
        value.selectionExtent = cursor.position();
        const QTextBlock block = cursor.block();
        if (const QTextLayout *layout = block.layout(); layout && !layout->preeditAreaText().isEmpty()) {
            // Offsets count from the start of the document: in a block starting at 10, a
            // composition of 3 characters at 4 runs from 14 to 17.
            value.composingStart = block.position() + layout->preeditAreaPosition();
            value.composingEnd = value.composingStart + static_cast<int>(layout->preeditAreaText().size());
        }
    } else if (auto *line = qobject_cast<QLineEdit *>(editor())) {
        value.text = line->text();
        value.selectionExtent = line->cursorPosition();
        value.selectionBase = value.selectionExtent;
        if (line->hasSelectedText()) {
            const int start = line->selectionStart();
            const int end = start + static_cast<int>(line->selectedText().size());
            // The base is the end where the cursor is not: with 2 to 5 selected and the cursor at
            // 2, it is 5.
            value.selectionBase = value.selectionExtent == start ? end : start;
        }
    }
    return value;
}

void MentionField::setValue(const composer_editing::EditingValue &value) {
    _applying = true;
    if (auto *multi = qobject_cast<QPlainTextEdit *>(editor())) {
        // setPlainText() also clears the undo history, so it is left out when the text is already
        // right.
        if (multi->toPlainText() != value.text) multi->setPlainText(value.text);
        QTextCursor cursor = multi->textCursor();
        const int size = static_cast<int>(value.text.size());
        // The first call moves anchor and cursor together, the second only the cursor, so the base
        // comes before the extent. Clamping keeps both inside the new text.
        cursor.setPosition(std::clamp(value.selectionBase, 0, size));
        cursor.setPosition(std::clamp(value.selectionExtent, 0, size), QTextCursor::KeepAnchor);
        multi->setTextCursor(cursor);
    } else if (auto *line = qobject_cast<QLineEdit *>(editor())) {
        if (line->text() != value.text) line->setText(value.text);
        line->setCursorPosition(value.selectionExtent);
    }
    _applying = false;
    _last = this->value();
    rebuild();
}

QStringList MentionField::chosenNames() const {
    QStringList names;
    for (const Json &person : _chosen) names.push_back(JsonValues(person).text("name"));
    return names;
}

void MentionField::setPeople(Json people) {
    _options.people = std::move(people);
    rebuild();
}

void MentionField::setChosen(Json people) {
    const Json chosen = api::rows(people);
    if (chosen == _chosen) return;
    _chosen = chosen;
    // The text itself did not change, so the highlighter must be told to paint again with the new
    // names.
    if (auto *multi = qobject_cast<QPlainTextEdit *>(editor())) multi->document()->markContentsDirty(0, multi->document()->characterCount());
}

bool MentionField::suggestionsShown() const { return _overlay && _overlay->isVisible(); }

void MentionField::edited() {
    if (_applying) return;
    const composer_editing::EditingValue typed = value();
    // One character deleted inside a chosen person's mention takes the whole mention.
    const composer_editing::EditingValue kept = composer_editing::atomicMentionDeletion(_last, typed, chosenNames());
    // Typing reopens a list closed by Escape or a choice. Both are reset before the rebuild that
    // reads them.
    _dismissed = false;
    _highlighted = 0;
    if (kept != typed) {
        setValue(kept);
    } else {
        _last = typed;
        rebuild();
    }
    if (_options.onChanged) _options.onChanged(text());
}

void MentionField::rebuild() {
    Json rows = Json::array();
    const auto match = composer_editing::mentionAt(value());
    if (_options.enabled && !_dismissed && match) {
        Json candidates = Json::array();
        if (_options.lookUp) {
            // An answer serves only its exact query. Until one arrives the list is empty, and
            // another rebuild before the timer fires starts the wait over.
            if (_answeredQuery == match->query) candidates = _answer;
            else startLookup(match->query);
        } else {
            for (const Json &person : api::rows(_options.people)) {
                // Only the name is lowered, so this relies on the query being lower case. It
                // matches anywhere: "an" finds Dana, and an empty query finds everyone.
                if (text_rules::lower(JsonValues(person).text("name")).contains(match->query)) candidates.push_back(person);
            }
        }
        for (const Json &person : candidates) {
            if (rows.size() >= size_t(kMaxSuggestions)) break;
            rows.push_back(person);
        }
    }
    _suggestions = rows;
    // Keeps the highlight on a row when the list shrinks: 5 with three rows left becomes 2.
    _highlighted = rows.empty() ? 0 : std::clamp(_highlighted, 0, static_cast<int>(rows.size()) - 1);

    _rows->clear();
    for (const Json &person : _suggestions) {
        const QString name = JsonValues(person).text("name");
        auto *item = new QStandardItem(mentionAvatar(name, this), name);
        item->setSizeHint(QSize(0, kMentionRowHeight));
        _rows->appendRow(item);
    }
    if (!_overlay) return; // the window is going
    if (!_suggestions.empty()) _list->setCurrentIndex(_rows->index(_highlighted, 0));
    placeList();
}

void MentionField::placeList() {
    if (!_overlay) return;
    const bool show = !_suggestions.empty() && editor()->hasFocus();
    if (!show) {
        _overlay->hide();
        return;
    }
    // The list floats in the window above its pages, opening upwards from the input.
    QWidget *layer = window();
    if (_overlay->parentWidget() != layer) _overlay->setParent(layer);
    // The 8 is the overlay's two margins of 4. Three rows give 116; six would give 224, so the cap
    // of 220 applies and the list scrolls.
    const int height = std::min(kMentionListMaxHeight, static_cast<int>(_suggestions.size()) * kMentionRowHeight + 8);
    const QPoint top = _input->mapTo(layer, QPoint(0, 0));
    _overlay->setGeometry(top.x(), std::max(0, top.y() - kMentionListGap - height), _input->width(), height);
    _overlay->show();
    _overlay->raise();
}

void MentionField::startLookup(QString query) {
    _pendingQuery = std::move(query);
    _lookupTimer->stop();
    _lookupTimer->start(kLookupDelay);
}

QCoro::Task<> MentionField::runLookup(QString query) {
    // The field may be destroyed during the wait, so self is checked before any member is touched.
    QPointer self(this);
    // A later lookup raises the number, so an older answer that arrives after it is dropped.
    const uint64_t generation = ++_generation;
    // A copy in the coroutine's frame keeps the function and its captures alive through the wait,
    // even without the field.
    const auto lookUp = _options.lookUp;
    if (!lookUp) co_return;
    try {
        const Json answer = co_await lookUp(query);
        if (!self || generation != _generation || !isVisible()) co_return;
        _answer = api::rows(answer);
        // An empty answer is recorded too, so a search that found nobody is not repeated for the
        // same query.
        _answeredQuery = query;
    } catch (...) {
        if (!self || generation != _generation) co_return;
        // Not recorded: the next rebuild asks for the same query again.
        _answer = Json::array();
        _answeredQuery.reset();
        co_return;
    }
    // Works from the text as it is now: if the query has moved on, this asks anew instead of
    // showing the answer.
    rebuild();
}

void MentionField::choose(int row) {
    if (_suggestions.empty()) return;
    const Json person = _suggestions[static_cast<size_t>(std::clamp(row, 0, static_cast<int>(_suggestions.size()) - 1))];
    const composer_editing::EditingValue current = value();
    const auto match = composer_editing::mentionAt(current);
    const int cursor = match ? match->cursor : (current.hasValidSelection() ? current.selectionEnd() : int(current.text.size()));
    static const QRegularExpression closes = text_rules::pattern(QStringLiteral("^[\\s.,!?;:)\\]}]"));
    // At the end of the text nothing matches, so "hi @an" becomes "hi @Anna " with a space; before
    // a comma, as in "hi @an, ok", none is added.
    const bool spaced = !closes.match(current.text.mid(cursor)).hasMatch();
    const QString inserted = QStringLiteral("@") + JsonValues(person).text("name") + (spaced ? QStringLiteral(" ") : QString());
    const composer_editing::EditingValue next =
        match ? composer_editing::insertAtSelection(current, inserted, match->at, match->cursor)
              : composer_editing::insertAtSelection(current, inserted);
    // Compared by name, so a second person of the same name is not added. This comes before
    // setValue() so that the highlighter already knows the name when the text changes.
    if (!chosenNames().contains(JsonValues(person).text("name"))) _chosen.push_back(person);
    _highlighted = 0;
    // Keeps the rebuild in setValue() from offering people again for the mention just written.
    _dismissed = true;
    setValue(next);
    if (auto *multi = qobject_cast<QPlainTextEdit *>(editor())) multi->document()->markContentsDirty(0, multi->document()->characterCount());
    editor()->setFocus();
    if (_options.onMention) _options.onMention(person);
    if (_options.onChanged) _options.onChanged(text());
}

bool MentionField::handleKey(QKeyEvent *event) {
    if (!suggestionsShown() || _suggestions.empty() || value().composing()) return false;
    const int count = static_cast<int>(_suggestions.size());
    switch (event->key()) {
    case Qt::Key_Down:
        _highlighted = (_highlighted + 1) % count;
        break;
    case Qt::Key_Up:
        // Adding count keeps the value from going negative: from row 0 of 3, up gives 2.
        _highlighted = (_highlighted - 1 + count) % count;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        choose(_highlighted);
        // True stops the key here, so Enter adds no line and Tab does not move the focus.
        return true;
    case Qt::Key_Escape:
        _dismissed = true;
        rebuild();
        return true;
    default:
        return false;
    }
    _list->setCurrentIndex(_rows->index(_highlighted, 0));
    return true;
}

bool MentionField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == editor()) {
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event))) return true;
        // Losing the focus hides the list and gaining it shows any rows again; the event itself
        // still goes on to the editor.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) placeList();
    }
    return QWidget::eventFilter(watched, event);
}
