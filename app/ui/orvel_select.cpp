/*
 * Runs a choice field in which typing filters the items and a floating list offers the matches.
 * Edits and focus changes lead to refreshSuggestions(), which recomputes _offered, the indices
 * into _options.items, and rebuilds the list rows in the same order. A click or a submit goes
 * through pick(), which maps the row back to an item and reports its value. The select doesn't
 * store a picked value itself: the owner answers the callback with setValue(), as
 * OrvelSelectFormField does, otherwise the old label returns once the focus is gone.
 */
#include "ui/orvel_select.h"

#include "core/base/async.h"
#include "ui/icons.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace input {

// Walks the widget tree depth first, in child order. A box holding a label "Ann", an empty label
// and an inner box with a button "Admin" gives "Ann Admin".
QString choiceText(const QWidget *control) {
    if (!control) return {};
    if (auto *label = qobject_cast<const QLabel *>(control)) return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(control)) return button->text();
    QStringList parts;
    // Direct children only, since the recursion goes deeper by itself; a search through all
    // descendants would take nested texts more than once.
    for (const QWidget *child : control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString part = choiceText(child);
        if (!part.isEmpty()) parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace input

namespace orvel_select {

// Each typed word must occur somewhere in the item's text, in whatever order and case: " york
// NEW" becomes the terms "york" and "new", and both are found in "New York".
QList<int> suggestions(const QList<SelectItem> &items, const QString &fieldText, const QString &selectedLabel) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // A field that still shows the selected label counts as not typed in, so opening the select
    // offers the other items too and not just the chosen one.
    const QString query = fieldText == selectedLabel ? QString() : fieldText.trimmed().toLower();
    const QStringList terms = query.split(spaces, Qt::SkipEmptyParts);
    QList<int> offered;
    // The limit counts matches, not items looked at, so a match far down a long list is still
    // found while fewer than kMaxSuggestions precede it.
    for (int i = 0; i < items.size() && offered.size() < kMaxSuggestions; ++i) {
        if (!items[i].enabled) continue;
        const QString text = items[i].text.toLower();
        // With no terms std::all_of is true, so an empty query lets each enabled item through.
        const bool matches = std::all_of(terms.begin(), terms.end(), [&](const QString &term) { return text.contains(term); });
        if (matches) offered << i;
    }
    return offered;
}

} // namespace orvel_select

namespace {

// Asks for no width of its own, so every row is exactly as wide as the list and a long label is
// elided at its end instead of making the list scroll sideways.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return {0, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

// An option's label on one line: line breaks become spaces.
QString oneLine(const QString &text) {
    // The + takes a run of breaks as one, so "A\r\nB" becomes "A B" with a single space.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

} // namespace

OrvelSelect::OrvelSelect(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *searchGlyph = new IconView(icons::kSearch, 16, std::nullopt, nullptr);
    // Whether the field is enabled is decided here, once, by the presence of onChanged.
    _input = new OrvelInput({.label = _options.label,
                             .hint = _options.hint,
                             .enabled = static_cast<bool>(_options.onChanged),
                             .suffix = searchGlyph},
                            this);
    layout->addWidget(_input);
    // Created without a parent, as it is a top-level window that may reach beyond the edges of the
    // window holding the field. The destructor therefore has to delete it.
    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("suggestions"));
    _list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    // Neither showing nor clicking the list may take the focus from the field; a lost focus would
    // run focusLost() and close the list.
    _list->setAttribute(Qt::WA_ShowWithoutActivating);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setWordWrap(false);
    _list->setTextElideMode(Qt::ElideRight);
    _list->setItemDelegate(new OneLineDelegate(_list));
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pick(_list->row(item)); });
    // Set before textChanged is connected, so that filling in the first label does not run
    // refreshSuggestions().
    _input->setText(selectedLabel());
    _input->field()->installEventFilter(this);
    connect(_input, &OrvelInput::textChanged, this, &OrvelSelect::refreshSuggestions);
    connect(_input, &OrvelInput::submitted, this, [this] {
        // refreshSuggestions() makes row 0 current, so submitting without arrow keys picks the
        // first match. With no rows the current row is -1 and nothing is picked.
        if (_list->currentRow() >= 0) pick(_list->currentRow());
    });
}

OrvelSelect::~OrvelSelect() { delete _list; }

// The first item with the value wins when several share it, and disabled items count too. A value
// that no item has gives an empty label.
QString OrvelSelect::selectedLabel() const {
    for (const auto &item : _options.items) {
        if (item.value == _options.value) return item.text;
    }
    return {};
}

void OrvelSelect::setValue(const QVariant &value) {
    // Has to be worked out before _options.value is overwritten, or the comparison would be true
    // for each new value.
    const bool keepTyping = value == _options.value && _input->field()->hasFocus();
    _options.value = value;
    if (!keepTyping) _input->setText(selectedLabel());
}

void OrvelSelect::setItems(QList<SelectItem> items) {
    _options.items = std::move(items);
    if (!_input->field()->hasFocus()) _input->setText(selectedLabel());
    // _offered still holds indices into the old items at this point; they must be recomputed
    // before a row can be picked. In a focused field the typed text stays and filters the new
    // items.
    refreshSuggestions();
}

// Fills _offered and the rows together, so that row n stands for _offered[n]; pick() relies on
// this. Without onChanged nothing is offered.
void OrvelSelect::refreshSuggestions() {
    _offered = _options.onChanged ? orvel_select::suggestions(_options.items, _input->text(), selectedLabel()) : QList<int>();
    _list->clear();
    for (int index : _offered) {
        auto *row = new QListWidgetItem(oneLine(_options.items[index].text), _list);
        row->setToolTip(_options.items[index].text);
    }
    if (!_offered.isEmpty()) _list->setCurrentRow(0);
    if (_input->field()->hasFocus() && !_offered.isEmpty()) placeList();
    else _list->hide();
}

// Expects at least one offered row. Colours and font are read from the theme on each call, so the
// list follows the theme the next time it is refreshed.
void OrvelSelect::placeList() {
    const auto &t = theme::of(this);
    const QWidget *box = _input->box();
    // A field that has not been laid out yet has no width, hence the fallback.
    const int width = box->width() > 0 ? box->width() : 280;
    const int rowHeight = qMax(_list->sizeHintForRow(0), theme::desktopLayout(this) ? 28 : 40);
    // Three rows of 28 px give 3 * 28 + 4 = 88 px; ten would need 284 px, so the list stops at 280
    // and scrolls.
    const int height = qMin(280, rowHeight * static_cast<int>(_offered.size()) + 4);
    _list->setFont(theme::font(t.text.bodyMedium, theme::textScale(this)));
    _list->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; }"
                                        "QListWidget::item { padding: 4px 8px; }"
                                        "QListWidget::item:selected { background: %4; color: %2; }")
                             .arg(t.color(t.colors.surface).name(), t.color(t.colors.onSurface).name(), t.outline().name(),
                                  t.color(t.colors.surfaceContainerHigh).name()));
    // A top-level window is placed in screen coordinates, so the point under the box's lower left
    // corner is mapped to global first.
    _list->setGeometry(QRect(box->mapToGlobal(QPoint(0, box->height())), QSize(width, height)));
    _list->show();
    _list->raise();
}

void OrvelSelect::pick(int offeredRow) {
    if (offeredRow < 0 || offeredRow >= _offered.size()) return;
    const SelectItem &item = _options.items[_offered[offeredRow]];
    _list->hide();
    if (_options.onChanged) _options.onChanged(item.value);
    // Losing the focus leads to focusLost(), which writes the label of whatever value the owner
    // has set by then.
    _input->field()->clearFocus();
}

void OrvelSelect::focusLost() {
    // After the current turn: if the select is still there and still unfocused, typed text that
    // picked nothing gives way to the selected label.
    QCoro::connect(async::nextTurn(), this, [this] {
        // The focus can come back within the same turn; then the typed text and the list stay.
        if (_input->field()->hasFocus()) return;
        _list->hide();
        _input->setText(selectedLabel());
    });
}

// Focus events are only watched and still reach the field. Arrow keys and Escape are consumed when
// the list uses them, so the field does not act on them as well.
bool OrvelSelect::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _input->field()) {
        if (event->type() == QEvent::FocusIn) {
            auto *line = _input->lineEdit();
            if (line) {
                // Select everything after Qt has placed the cursor, so typing replaces the label.
                QMetaObject::invokeMethod(line, &QLineEdit::selectAll, Qt::QueuedConnection);
            }
            refreshSuggestions();
        } else if (event->type() == QEvent::FocusOut) {
            focusLost();
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const int rows = static_cast<int>(_offered.size());
            if (rows > 0 && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                // The selection stops at the ends instead of wrapping: with three rows, Down on
                // row 2 stays on 2 and Up on row 0 stays on 0.
                _list->setCurrentRow(qBound(0, _list->currentRow() + step, rows - 1));
                return true;
            }
            // The first Escape closes just the list; with the list hidden the key passes on.
            if (key->key() == Qt::Key_Escape && _list->isVisible()) {
                _list->hide();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

OrvelSelectFormField::OrvelSelectFormField(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _value(_options.initialValue) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::function<void(const QVariant &)> changed;
    // Without a callback from the caller, changed stays empty, which is what disables the inner
    // select.
    if (_options.onChanged) {
        changed = [this](const QVariant &value) {
            // The value and the field's label are updated before the caller is told, so a callback
            // that reads value() or calls validate() already sees the new choice.
            _value = value;
            _select->setValue(value);
            _options.onChanged(value);
        };
    }
    // The hint's default is repeated here because an empty hint passed on would replace the inner
    // select's own default.
    _select = new OrvelSelect({.value = _value,
                               .items = _options.items,
                               .onChanged = changed,
                               .label = _options.label,
                               .hint = _options.hint.isEmpty() ? QStringLiteral("Search options") : _options.hint},
                              this);
    layout->addWidget(_select);
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("fieldError"));
    _error->setContentsMargins(0, 6, 0, 0);
    _error->hide();
    layout->addWidget(_error);
}

// No validator means valid. The error line changes only here: a later pick leaves it standing
// until the next call.
bool OrvelSelectFormField::validate() {
    const auto error = _options.validator ? _options.validator(_value) : std::nullopt;
    if (error) {
        const auto &t = theme::of(this);
        QPalette palette = _error->palette();
        palette.setColor(QPalette::WindowText, t.color(t.colors.error));
        _error->setPalette(palette);
        _error->setFont(theme::font(t.text.bodySmall, theme::textScale(this)));
        _error->setText(*error);
    }
    _error->setVisible(error.has_value());
    return !error;
}
