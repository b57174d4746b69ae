/*
 * Shows the sticker catalogue as a searchable grid with category chips and hands back the one
 * picked. The catalogue comes from a live resource and the recent ids from the store. Both, like
 * the search field and the chips, end in refresh(), which rebuilds the chips if needed, filters
 * the catalogue into the model and selects the spinner, the empty page or the grid. The model asks
 * an image cache for pictures as cells are drawn and repaints a row when its picture arrives.
 * choose() saves the new recents, keeps the sticker and accepts the dialog, and pickSticker()
 * wraps all this for callers.
 */
#include "features/chat/sticker_picker.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/text_rules.h"
#include "core/chat/chat_tools.h"
#include "core/store/storage.h"
#include "ui/confirm_dialog.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/network_image.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kStickerCell = 110;
constexpr int kStickerDecodeSide = 1600;
// These labels double as category values: a chip's text is passed to setCategory() and compared in
// passes(), so changing a label changes the filter with it.
const QString kAllChip = QStringLiteral("All");
const QString kRecentChip = QStringLiteral("Recent");

// Sticker images: from the workspace with the account's token, from anywhere else without.
class StickerImageLoader final : public ImageLoader {
public:
    explicit StickerImageLoader(Session &session) : _session(&session) {}

    // Gives a null image once the session is gone or closed. The address is taken by value because
    // the coroutine outlives the call.
    QCoro::Task<QImage> load(QString address, int maxSide) override {
        QPointer<Session> session = _session;
        if (!session || session->isClosed()) co_return QImage();
        QByteArray bytes = co_await chat_tools::stickerBytes(*session, QUrl(address));
        // Scaled while decoding, on a worker: the full-size picture never exists.
        auto decoding = NetworkImageCache::decode(std::move(bytes), QSize(maxSide, maxSide));
        co_return co_await std::move(decoding);
    }

private:
    QPointer<Session> _session;
};

// Gives an empty string for a missing or malformed address, so one bad entry does not break the
// list. The result is also the image cache's key: data() and the loaded handler must both build it
// here, or finished pictures would not find their rows.
QString stickerUrl(const Json &sticker, const QString &base) {
    try {
        const auto url = api::attachmentUri(JsonValues(sticker).text("url"), base);
        return url ? url->toString() : QString();
    } catch (...) {
        return {};
    }
}

// Tolerates damaged text: anything but a JSON array gives an empty list, and entries that are not
// integers are skipped, so [5,"x",7] becomes 5, 7.
QList<int64_t> decodeRecents(const QString &text) {
    QList<int64_t> ids;
    const auto decoded = json::decode(text.toUtf8());
    if (!decoded || !decoded->is_array()) return ids;
    for (const Json &id : *decoded) {
        if (id.is_number_integer()) ids.push_back(id.get<int64_t>());
    }
    return ids;
}

} // namespace

StickerModel::StickerModel(ImageCache &images, QString base, QObject *parent)
    : QAbstractListModel(parent), _images(&images), _base(std::move(base)) {
    connect(_images, &ImageCache::loaded, this, [this](const QString &address) {
        // Goes through all rows without stopping at the first match, since several stickers may
        // share one address.
        for (int row = 0; row < rowCount(); ++row) {
            if (stickerUrl(_stickers[size_t(row)], _base) == address) {
                Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
            }
        }
    });
}

int StickerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_stickers.size()); }

QVariant StickerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Json &sticker = _stickers[size_t(index.row())];
    switch (role) {
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return JsonValues(sticker).text("name");
    case Qt::DecorationRole: {
        const QString url = stickerUrl(sticker, _base);
        const QImage image = url.isEmpty() ? QImage() : _images->image(url);
        const int side = kStickerCell - 14;
        // A placeholder while there is no picture. The loaded signal later makes the view ask for
        // this role again.
        if (image.isNull()) return icons::icon(icons::kImage, 40, QColor(0x80, 0x80, 0x80));
        // Fills the 96-pixel square on its shorter side, so the longer one may exceed it: a 200 by
        // 100 picture becomes 192 by 96.
        return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    }
    case StickerRole:
        // The whole sticker travels as JSON text, which a QVariant can hold without registering
        // the Json type.
        return QVariant::fromValue(json::toQString(sticker.dump()));
    case UrlRole:
        return stickerUrl(sticker, _base);
    default:
        return {};
    }
}

// refresh() calls this on every change, often with the same list. Skipping the reset then keeps
// the grid's selection and current item.
void StickerModel::setStickers(Json stickers) {
    if (stickers == _stickers) return;
    beginResetModel();
    _stickers = std::move(stickers);
    endResetModel();
}

StickerPicker::StickerPicker(QWidget *context, Session &session)
    : OrvelDialog(context, QStringLiteral("Stickers")), _session(&session) {
    setObjectName(QStringLiteral("stickerPicker"));
    setPanelWidth(480, 480);
    // A loader of the dialog's own: the image requests end with it.
    _loader = std::make_shared<StickerImageLoader>(session);
    // Decoded at the cell's picture size in device pixels.
    _images = new ImageCache(sized_image::imagePixels(kStickerDecodeSide, kStickerCell - 14, devicePixelRatioF()),
                             _loader.get(), this);

    _search = new OrvelInput({.hint = QStringLiteral("Search stickers"), .showLabel = false, .showCounter = false}, this);
    _search->setObjectName(QStringLiteral("stickerSearch"));
    _search->field()->setAccessibleName(QStringLiteral("Search stickers"));
    content()->addWidget(_search);

    auto *chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(40);
    _chipRow = new QWidget(chipScroll);
    _chipLayout = new QHBoxLayout(_chipRow);
    _chipLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last and pushes the chips to the left; refresh() inserts each new chip
    // just before it.
    _chipLayout->addStretch(1);
    chipScroll->setWidget(_chipRow);
    _chipGroup = new QButtonGroup(this);
    _chipGroup->setExclusive(true);
    // buttonClicked comes from user clicks and not from setChecked(), so refresh() can set the
    // checked chip without calling itself again.
    connect(_chipGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *button) { setCategory(button->text()); });
    content()->addWidget(chipScroll);

    _notice = new Notice(QString(), {}, QMargins(), this);
    content()->addWidget(_notice);

    _stack = new QStackedWidget(this);
    // 312 pixels for all three pages, so the dialog keeps its size when the spinner gives way to
    // the grid.
    _stack->setFixedHeight(400 - 40 - 48);
    _spinner = new ProgressRing(28, 3, _stack);
    _empty = new EmptyState(QStringLiteral("No stickers yet"), QStringLiteral("Stickers in this collection will appear here."),
                            icons::kImage, false, nullptr, _stack);
    _grid = new QListView(_stack);
    _grid->setObjectName(QStringLiteral("stickerGrid"));
    _grid->setAccessibleName(QStringLiteral("Stickers"));
    _grid->setViewMode(QListView::IconMode);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setMovement(QListView::Static);
    _grid->setUniformItemSizes(true);
    _grid->setGridSize(QSize(kStickerCell, kStickerCell));
    _grid->setIconSize(QSize(kStickerCell - 14, kStickerCell - 14));
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _model = new StickerModel(*_images, workspace_address::of(session), this);
    _grid->setModel(_model);
    // Enter arrives as activated and a click as clicked. Where the platform activates on a single
    // click both fire for one press, and choose() ignores the second.
    connect(_grid, &QListView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid()) choose(_model->stickers()[size_t(index.row())]);
    });
    connect(_grid, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid()) choose(_model->stickers()[size_t(index.row())]);
    });
    _stack->addWidget(_spinner);
    _stack->addWidget(_empty);
    _stack->addWidget(_grid);
    content()->addWidget(_stack);

    auto *close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cancel"));
    buttons()->addWidget(close);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);

    // Everything the resource and the search redraw exists from here on.
    connect(_search, &OrvelInput::textChanged, this, &StickerPicker::setQuery);
    _resource = new Resource(session, QLatin1String(chat_tools::kStickersPath),
                             ResourceOptions{.cache = true, .visibleWhen = [this] { return isVisible(); }}, this);
    connect(_resource, &Notifier::changed, this, &StickerPicker::refresh);
    // Draws the first state without waiting for a change notice from the resource.
    refresh();
    async::spawn(readRecents());
    _search->field()->setFocus();
}

StickerPicker::~StickerPicker() { _resource->dispose(); }

// An empty array until the resource has data, so callers need no separate check for a catalogue
// that has not loaded.
Json StickerPicker::catalogue() const {
    const SharedJson &data = _resource->data();
    if (!data) return Json::array();
    return api::rows(JsonValues(*data).value("stickers"));
}

QList<QAbstractButton *> StickerPicker::chips() const { return _chipGroup->buttons(); }

// The search text applies under every chip, "All" and "Recent" included, and ignores case. An
// empty query matches every name.
bool StickerPicker::passes(const Json &sticker, const QString &query, const QString &category,
                           const QList<int64_t> &recents) {
    const JsonValues values(sticker);
    if (!text_rules::lower(values.text("name")).contains(text_rules::lower(query))) return false;
    if (category == kAllChip) return true;
    if (category == kRecentChip && recents.contains(values.number("id"))) return true;
    // Also reached under "Recent" for a sticker that is not among the recents. A server category
    // with that very name gets no chip of its own, so its stickers are listed here together with
    // the recent ones.
    return values.text("category") == category;
}

// Moves the id to the front without leaving a duplicate: 7, 4, 9 with 9 gives 9, 7, 4, and with 5
// gives 5, 7, 4, 9. What exceeds the limit falls off the old end.
QList<int64_t> StickerPicker::withRecent(QList<int64_t> recents, int64_t id) {
    recents.removeAll(id);
    recents.prepend(id);
    while (recents.size() > kMaxRecents) recents.removeLast();
    return recents;
}

void StickerPicker::setQuery(const QString &query) {
    _query = query;
    refresh();
}

void StickerPicker::setCategory(const QString &category) {
    _category = category;
    refresh();
}

// The one place that brings the widgets in line with the catalogue, query, category and recents.
// It can be called at any time after the constructor has built the widgets.
void StickerPicker::refresh() {
    const Json stickers = catalogue();
    // The chips: "All", "Recent", then each category in the order it first appears.
    QStringList names{kAllChip, kRecentChip};
    for (const Json &sticker : stickers) {
        const QString category = JsonValues(sticker).text("category");
        if (!category.isEmpty() && !names.contains(category)) names.push_back(category);
    }
    // The names depend on the catalogue alone, so a chip click does not rebuild the row and delete
    // the very button whose signal is being handled. It also spares the chips on each typed
    // letter.
    if (names != _chipNames) {
        for (QAbstractButton *chip : _chipGroup->buttons()) {
            _chipGroup->removeButton(chip);
            delete chip;
        }
        for (const QString &name : names) {
            auto *chip = new QPushButton(name, _chipRow);
            chip->setCheckable(true);
            chip->setFlat(true);
            _chipGroup->addButton(chip);
            _chipLayout->insertWidget(_chipLayout->count() - 1, chip);
        }
        _chipNames = names;
    }
    // Falls back to "All" when a reload no longer has the selected category, which would otherwise
    // leave an empty grid with no chip checked.
    if (!_chipNames.contains(_category)) _category = kAllChip;
    // In an exclusive group the checked button ignores setChecked(false) and is released when
    // another is checked, so the order of this loop does not matter.
    for (QAbstractButton *chip : _chipGroup->buttons()) chip->setChecked(chip->text() == _category);

    _notice->setMessage(_resource->error());
    Json shown = Json::array();
    for (const Json &sticker : stickers) {
        if (passes(sticker, _query, _category, _recents)) shown.push_back(sticker);
    }
    _model->setStickers(shown);
    // The spinner is only for a first load. A reload with data present keeps the grid, and a first
    // load that failed shows the empty page below the error notice.
    if (_resource->loading() && stickers.empty() && !_resource->data()) {
        _stack->setCurrentWidget(_spinner);
    } else if (shown.empty()) {
        _stack->setCurrentWidget(_empty);
    } else {
        _stack->setCurrentWidget(_grid);
    }
}

QCoro::Task<> StickerPicker::readRecents() {
    QPointer self(this);
    // The store and the key are fetched before the wait, because the dialog may be gone when the
    // read returns; self is checked before any member is touched again.
    const std::shared_ptr<Store> store = _session->sharedStore();
    const QString key = _session->keyPrefix() + QLatin1String(kRecentsKey);
    std::optional<QString> stored;
    try {
        stored = co_await store->read(key);
    } catch (...) {
        // Unreadable recents are no recents.
    }
    if (!self || !stored) co_return;
    _recents = decodeRecents(*stored);
    refresh();
}

// Only the first pick counts; later calls return before they touch the recents.
void StickerPicker::choose(const Json &sticker) {
    if (_chosen) return;
    _recents = withRecent(_recents, JsonValues(sticker).number("id"));
    Json ids = Json::array();
    for (const int64_t id : _recents) ids.push_back(id);
    const std::shared_ptr<Store> store = _session->sharedStore();
    // Saved as a plain JSON array such as [9,7,4], the form decodeRecents() reads back. The write
    // is not awaited, so the dialog closes without waiting for the store.
    async::spawn(store->write(_session->keyPrefix() + QLatin1String(kRecentsKey), json::toQString(ids.dump())));
    // Must be set before accept(), as the finished handler in pickSticker() copies it.
    _chosen = sticker;
    accept();
}

namespace composer_media {

QCoro::Task<std::optional<Json>> pickSticker(QWidget *context, Session &session) {
    if (!context) co_return std::nullopt;
    auto *picker = new StickerPicker(context, session);
    auto chosen = std::make_shared<std::optional<Json>>();
    // Copies the choice while the picker still exists; the shared value is what remains to be read
    // after the wait.
    QObject::connect(picker, &QDialog::finished, picker, [picker, chosen] { *chosen = picker->chosen(); });
    const int result = co_await orvel_dialogs::exec(picker);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *chosen;
}

} // namespace composer_media
