/*
 * Lets the user pick one emoji by category, by search or from the recent ones, and returns it
 * through pickEmoji. The constructor builds the widgets around empty lists and starts load, which
 * reads the catalogue and the stored recents. Typing, choosing a category and loading end in
 * refresh, which recomputes the grid's entries with shownEntries from the catalogue, recents,
 * query and selected category. A chosen cell goes through choose, which saves the recents, stores
 * the answer and accepts the dialog. Both coroutines of the picker watch it through a QPointer,
 * because it can be deleted while they wait.
 */
#include "ui/emoji_picker.h"

#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/worker_task.h"
#include "ui/buttons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace emoji {

namespace {

constexpr int kContentWidth = 420;
constexpr int kContentHeight = 370;
constexpr int kMaxCell = 42;
constexpr int kEmojiSize = 23;

// The emoji in colour: the colour emoji family the theme's fallback list ends with first, then the
// font it stands for, so a run without the application's registration still finds it.
QFont emojiFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Orvel Emoji"), QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
                      QStringLiteral("Segoe UI Emoji")});
    font.setPixelSize(kEmojiSize);
    return font;
}

// The first text is the emoji, the last its name, and all of them joined and lowercased are what a
// search looks through: [x, joy, Happy Face] gives the name Happy Face and the search text x joy
// happy face. A malformed list gives an empty entry, which parseCatalogue drops.
Entry entryOf(const Json &texts) {
    if (!texts.is_array() || texts.empty()) return {};
    QStringList parts;
    for (const Json &text : texts) {
        if (!text.is_string()) return {};
        parts << json::toQString(text.get<std::string>());
    }
    return Entry{.emoji = parts.first(), .name = parts.last(), .search = parts.join(QLatin1Char(' ')).toLower()};
}

// Runs on a worker: the catalogue is a few hundred kilobytes of JSON.
std::optional<Catalogue> readCatalogueFile() {
    QFile file(QString::fromLatin1(kCatalogueAsset));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseCatalogue(file.readAll());
}

QCoro::Task<std::shared_ptr<const Catalogue>> readBundledCatalogue() {
    std::optional<Catalogue> catalogue = co_await worker::run(readCatalogueFile);
    // Throwing rather than returning an empty catalogue sends the failure to the catch in load,
    // which shows it in the notice.
    if (!catalogue) throw FormatException(QStringLiteral("The emoji list could not be read."));
    co_return std::make_shared<const Catalogue>(std::move(*catalogue));
}

// A category's button shows its key with spaces.
QString categoryLabel(const QString &key) { return QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')); }

// One cell: the emoji centred at 23 px on a tint while hovered or current.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        // The delegate has to be created with the list view as its parent, since the theme and the
        // focus are read from there.
        const auto *view = qobject_cast<const QListView *>(parent());
        const auto &t = theme::of(view);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(2, 2, -2, -2);
        QColor tint;
        if (option.state & QStyle::State_Selected) {
            tint = QColor::fromRgba(theme::kBrand);
            tint.setAlphaF(0.14);
        } else if (option.state & QStyle::State_MouseOver) {
            tint = t.color(t.colors.onSurface);
            tint.setAlphaF(0.06);
        }
        // A colour that was never assigned is invalid, so a cell neither selected nor hovered gets
        // no tint.
        if (tint.isValid()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            painter->drawRoundedRect(cell, 4, 4);
        }
        if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
            painter->setPen(QPen(t.color(t.colors.primary), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(cell, 4, 4);
        }
        painter->setFont(_font);
        painter->setPen(t.color(t.colors.onSurface));
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {kMaxCell, kMaxCell}; }

private:
    QFont _font = emojiFont();
};

} // namespace

// Text that is not a JSON array gives an empty catalogue, and a category without a usable key or
// entry list is kept with that part empty; only single entries without an emoji are left out.
Catalogue parseCatalogue(const QByteArray &json) {
    const std::optional<Json> decoded = json::decode(json);
    Catalogue catalogue;
    if (!decoded || !decoded->is_array()) return catalogue;
    for (const Json &element : *decoded) {
        Category category;
        if (element.is_object()) {
            const auto key = element.find("s");
            if (key != element.end() && key->is_string()) category.key = json::toQString(key->get<std::string>());
            const auto entries = element.find("e");
            if (entries != element.end() && entries->is_array()) {
                category.entries.reserve(static_cast<qsizetype>(entries->size()));
                for (const Json &texts : *entries) {
                    Entry entry = entryOf(texts);
                    if (!entry.emoji.isEmpty()) category.entries << std::move(entry);
                }
            }
        }
        catalogue << std::move(category);
    }
    return catalogue;
}

// Keeps the catalogue for the life of the process once it has been read. A failed read throws
// before the assignment, so read stays null and the next call tries again.
QCoro::Task<std::shared_ptr<const Catalogue>> bundledCatalogue() {
    static std::shared_ptr<const Catalogue> read;
    static async::SingleFlight<std::shared_ptr<const Catalogue>> reading;
    if (read) co_return read;
    std::shared_ptr<const Catalogue> catalogue = co_await reading.run(readBundledCatalogue);
    read = catalogue;
    co_return catalogue;
}

// Nothing stored is an empty list, but stored text that is not an array of strings throws, and one
// wrong element refuses the whole list.
QStringList decodeRecents(const std::optional<QString> &stored) {
    if (!stored) return {};
    const std::optional<Json> decoded = json::decode(stored->toUtf8());
    if (!decoded || !decoded->is_array()) throw FormatException(QStringLiteral("The recent emoji could not be read."));
    QStringList recents;
    for (const Json &text : *decoded) {
        if (!text.is_string()) throw FormatException(QStringLiteral("The recent emoji could not be read."));
        recents << json::toQString(text.get<std::string>());
    }
    return recents;
}

// Puts the chosen emoji first and drops its older copy: choosing c from a, b, c gives c, a, b. The
// length is checked before each append, so the oldest entries fall off at kMaxRecents.
QStringList withChosen(const QStringList &recents, const QString &emoji) {
    QStringList next{emoji};
    for (const QString &recent : recents) {
        if (next.size() == kMaxRecents) break;
        if (recent != emoji) next << recent;
    }
    return next;
}

// A query outranks the selected category and looks through the whole catalogue in its own order,
// stopping at kMaxMatches; a blank one counts as none.
QList<Entry> shownEntries(const Catalogue &catalogue, const QStringList &recents, const QString &searchText,
                          const QString &selected) {
    QList<Entry> shown;
    const QString query = searchText.trimmed().toLower();
    if (!query.isEmpty()) {
        for (const Category &category : catalogue) {
            for (const Entry &entry : category.entries) {
                if (!entry.search.contains(query)) continue;
                shown << entry;
                if (shown.size() == kMaxMatches) return shown;
            }
        }
        return shown;
    }
    if (selected == QLatin1String(kRecentCategory)) {
        // Stored recents carry no name, so the emoji itself serves as name and search text.
        for (const QString &recent : recents) shown << Entry{.emoji = recent, .name = recent, .search = recent.toLower()};
        return shown;
    }
    for (const Category &category : catalogue) {
        if (category.key == selected) shown << category.entries;
    }
    return shown;
}

QCoro::Task<std::optional<QString>> pickEmoji(QWidget *context, RecentsStorage recents) {
    if (!context) co_return std::nullopt;
    async::Completer<std::optional<QString>> answer;
    auto *picker = new EmojiPicker(context, std::move(recents));
    // choose() sets the answer before it accepts, so chosen() is ready here; a picker closed
    // without a choice has none.
    QObject::connect(picker, &QDialog::finished, picker,
                     [answer, picker](int) mutable { answer.complete(picker->chosen()); });
    // The window may go first (an account switch rebuilds everything): that is no emoji.
    QObject::connect(picker, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    picker->show();
    std::optional<QString> chosen = co_await answer.future();
    co_return chosen;
}

// The list is flat: Qt also asks for the children of an item, and there the answer must be 0.
int EntryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : static_cast<int>(_entries.size()); }

QVariant EntryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _entries.size()) return {};
    const Entry &entry = _entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return entry.emoji;
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: return entry.name;
    default: return {};
    }
}

void EntryModel::setEntries(QList<Entry> entries) {
    // The reset clears the view's current cell, which is why refresh sets it again.
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
}

} // namespace emoji

EmojiPicker::EmojiPicker(QWidget *context, emoji::RecentsStorage storage)
    : OrvelDialog(context, QStringLiteral("Emoji")), _storage(std::move(storage)) {
    setObjectName(QStringLiteral("emojiPicker"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The content area plus the panel's inner margins on both sides.
    setPanelWidth(emoji::kContentWidth + 48, emoji::kContentWidth + 48);

    auto *area = new QWidget(this);
    area->setFixedSize(emoji::kContentWidth, emoji::kContentHeight);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _search = new OrvelInput({.hint = QStringLiteral("Search emoji"),
                              .autofocus = true,
                              .capitalization = OrvelInput::Capitalization::None,
                              // (also called while the field is made, before the grid exists)
                              .onChanged = [this](const QString &) { if (_grid) refresh(); },
                              .onSubmitted = [this](const QString &) { chooseRow(_grid->currentIndex()); }},
                             area);
    _search->lineEdit()->setAccessibleName(QStringLiteral("Search emoji"));
    // The filter lets the arrow keys move the grid while the keyboard focus stays in the field.
    _search->lineEdit()->installEventFilter(this);
    column->addWidget(_search);

    _notice = new Notice(QString(), [this] { async::spawn(load()); }, QMargins(), area);
    column->addWidget(_notice);

    _categoryRow = new QScrollArea(area);
    _categoryRow->setFrameShape(QFrame::NoFrame);
    _categoryRow->setWidgetResizable(true);
    _categoryRow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _categoryRow->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _categoryRow->setFocusPolicy(Qt::NoFocus);
    auto *categories = new QWidget;
    _categoryLayout = new QHBoxLayout(categories);
    _categoryLayout->setContentsMargins(0, 0, 0, 0);
    _categoryLayout->setSpacing(4);
    // The stretch stays last: rebuildCategories inserts the buttons in front of it, so they pack
    // to the left.
    _categoryLayout->addStretch();
    _categoryRow->setWidget(categories);
    categories->setAutoFillBackground(false);
    _categoryRow->viewport()->setAutoFillBackground(false);
    column->addWidget(_categoryRow);

    _model = new emoji::EntryModel(this);
    _grid = new QListView(area);
    _grid->setObjectName(QStringLiteral("emojiGrid"));
    _grid->setAccessibleName(QStringLiteral("Emoji"));
    _grid->setModel(_model);
    _grid->setItemDelegate(new emoji::CellDelegate(_grid));
    _grid->setViewMode(QListView::IconMode);
    _grid->setFlow(QListView::LeftToRight);
    _grid->setWrapping(true);
    _grid->setMovement(QListView::Static);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setUniformItemSizes(true);
    _grid->setSelectionMode(QAbstractItemView::SingleSelection);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setMouseTracking(true);
    _grid->viewport()->setAutoFillBackground(false);
    _grid->setSpacing(0);
    // The cell size depends on the viewport's width, so eventFilter calls fitCells whenever the
    // viewport is resized.
    _grid->viewport()->installEventFilter(this);
    // Enter on a cell; a click chooses too (the style decides whether that is also an activation,
    // and choose() runs once either way).
    connect(_grid, &QAbstractItemView::activated, this, &EmojiPicker::chooseRow);
    connect(_grid, &QAbstractItemView::clicked, this, &EmojiPicker::chooseRow);
    column->addWidget(_grid, 1);
    content()->addWidget(area);

    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    buttons()->addWidget(_cancel);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    // Shows the recent category and an empty grid until load has finished. refresh marks the
    // buttons, so they have to be there first.
    rebuildCategories();
    refresh();
    async::spawn(load());
}

// Reads and decodes both lists before it assigns either, so a failure in the second leaves the
// earlier pair together. A success also resets the selected category: the recent ones if there are
// some, else the first of the catalogue. While the picker lives, loaded is emitted after success
// and failure alike.
QCoro::Task<> EmojiPicker::load() {
    QPointer self(this);
    // A copy in the coroutine's own frame, since the picker and its _storage may be gone while
    // read() is still waiting.
    const emoji::RecentsStorage storage = _storage;
    try {
        std::shared_ptr<const emoji::Catalogue> catalogue = co_await emoji::bundledCatalogue();
        if (!self) co_return;
        const std::optional<QString> stored = co_await storage.read();
        if (!self) co_return;
        const QStringList recents = emoji::decodeRecents(stored);
        _catalogue = std::move(catalogue);
        _recents = recents;
        _error.clear();
        if (!_recents.isEmpty()) {
            _selected = QString::fromLatin1(emoji::kRecentCategory);
        } else {
            _selected = _catalogue->isEmpty() ? QString() : _catalogue->first().key;
        }
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (!self) co_return;
        // The lists read before stay; only the notice tells of the failure.
        _error = text;
    }
    rebuildCategories();
    refresh();
    Q_EMIT loaded();
}

QCoro::Task<> EmojiPicker::choose(QString emoji) {
    // The flag stays set: the picker closes after one choice, so a second click or activation
    // while the write runs is ignored.
    if (_choosing) co_return;
    _choosing = true;
    QPointer self(this);
    const emoji::RecentsStorage storage = _storage;
    const QStringList next = emoji::withChosen(_recents, emoji);
    const QString value = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(next)).toJson(QJsonDocument::Compact));
    try {
        co_await storage.write(value);
    } catch (...) {
        // The emoji is still the answer; only the list of recents did not keep it.
    }
    if (!self) co_return;
    _recents = next;
    // Has to come before accept(), whose finished signal makes pickEmoji read the answer.
    _chosen = emoji;
    accept();
}

// Also reached from Enter in the search field, where an empty grid has no current cell and the
// index is invalid.
void EmojiPicker::chooseRow(const QModelIndex &index) {
    if (!index.isValid() || index.row() >= _model->rowCount()) return;
    async::spawn(choose(_model->entry(index.row()).emoji));
}

void EmojiPicker::rebuildCategories() {
    // Deleting at once works because a button's own click only reaches select and refresh; calling
    // this from there would delete the button inside its signal.
    for (OrvelButton *button : std::as_const(_categoryButtons)) delete button;
    _categoryButtons.clear();
    QStringList keys{QString::fromLatin1(emoji::kRecentCategory)};
    if (_catalogue) {
        for (const emoji::Category &category : *_catalogue) keys << category.key;
    }
    int at = 0;
    for (const QString &key : keys) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, emoji::categoryLabel(key));
        button->setProperty("categoryKey", key);
        button->setFocusPolicy(Qt::TabFocus);
        button->setCheckable(true); // tells assistive technology which category is shown
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the row scrolls instead
        connect(button, &QAbstractButton::clicked, this, [this, key] { select(key); });
        _categoryLayout->insertWidget(at++, button);
        _categoryButtons << button;
    }
}

void EmojiPicker::select(const QString &key) {
    _selected = key;
    refresh();
}

// Derives what is shown from _error, _selected, the search text and the lists, so code that
// changes one of these has to call it afterwards.
void EmojiPicker::refresh() {
    const QString query = _search->text().trimmed();
    _notice->setMessage(_error);
    _categoryRow->setVisible(query.isEmpty());
    QColor tint = QColor::fromRgba(theme::kBrand);
    tint.setAlphaF(0.09);
    for (OrvelButton *button : std::as_const(_categoryButtons)) {
        const bool selected = button->property("categoryKey").toString() == _selected;
        button->setBackground(selected ? std::optional<QColor>(tint) : std::nullopt);
        button->setChecked(selected);
    }
    _model->setEntries(_catalogue ? emoji::shownEntries(*_catalogue, _recents, query, _selected)
                                  : emoji::shownEntries({}, _recents, query, _selected));
    // The first cell is current, so Enter in the search field picks the best match.
    if (_model->rowCount() > 0) _grid->setCurrentIndex(_model->index(0));
    _grid->scrollToTop();
}

void EmojiPicker::fitCells() {
    // Square cells at most 42 wide that fill the row.
    const int width = _grid->viewport()->width();
    if (width <= 0) return;
    // Rounds up, so the cells stay at or below kMaxCell: 410 px gives 451 / 42 = 10 columns of 41
    // px, 420 gives 10 of 42, and 421 gives 462 / 42 = 11 columns of 38. The few pixels left by
    // the second division stay empty.
    const int columns = (width + emoji::kMaxCell - 1) / emoji::kMaxCell;
    const int side = width / columns;
    // Set only on a change, as a new grid size makes the view lay out its items again.
    if (_grid->gridSize() != QSize(side, side)) _grid->setGridSize(QSize(side, side));
}

bool EmojiPicker::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _grid->viewport() && event->type() == QEvent::Resize) fitCells();
    if (watched == _search->lineEdit() && event->type() == QEvent::KeyPress) {
        // Up and down move through the grid from the search field; left and right stay the caret's.
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && _model->rowCount() > 0) {
            // The inner qMax keeps the division away from a grid size not yet set, and the outer
            // one gives at least one column.
            const int columns = qMax(1, _grid->viewport()->width() / qMax(1, _grid->gridSize().width()));
            const int row = _grid->currentIndex().isValid() ? _grid->currentIndex().row() : 0;
            // Moves one row of the grid: with 10 columns, Down from cell 3 goes to 13, or to 7 if
            // there are just 8 entries, and Up from 3 stops at 0.
            const int next = qBound(0, row + (key->key() == Qt::Key_Down ? columns : -columns), _model->rowCount() - 1);
            _grid->setCurrentIndex(_model->index(next));
            // The key is used up here, so the field itself does not see it.
            return true;
        }
    }
    return OrvelDialog::eventFilter(watched, event);
}

void EmojiPicker::showEvent(QShowEvent *event) {
    OrvelDialog::showEvent(event);
    // Fits the cells to the width the dialog is shown with, before the search field takes the
    // keyboard.
    fitCells();
    _search->lineEdit()->setFocus(Qt::ActiveWindowFocusReason);
}
