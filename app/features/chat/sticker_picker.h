#pragma once
// The sticker dialog of the composer: the workspace's catalogue (chat_tools::kStickersPath, kept on
// the device and reloaded every 5 minutes while shown), searched by name and filtered by category
// chips ("All", "Recent", then the catalogue's categories), in a grid of images. The stickers the
// user chose last (at most 24, newest first) are remembered per account.
//
//     const std::optional<Json> sticker = co_await composer_media::pickSticker(this, session);

#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class ImageCache;
class ImageLoader;
class Notice;
class OrvelInput;
class ProgressRing;
class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QListView;
class QStackedWidget;
class Resource;
class Session;

// The stickers that pass the filter, in catalogue order; each row's name is its accessible name.
class StickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { StickerRole = Qt::UserRole + 1, UrlRole };
    StickerModel(ImageCache &images, QString base, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void setStickers(Json stickers);
    const Json &stickers() const { return _stickers; }

private:
    ImageCache *_images;
    QString _base;
    Json _stickers = Json::array();
};

class StickerPicker : public OrvelDialog {
    Q_OBJECT
public:
    static constexpr int kMaxRecents = 24;
    static constexpr auto kRecentsKey = "sticker-recents";

    StickerPicker(QWidget *context, Session &session);
    ~StickerPicker() override;

    // The chosen sticker once closed with one.
    const std::optional<Json> &chosen() const { return _chosen; }
    const QList<int64_t> &recents() const { return _recents; }
    QString category() const { return _category; }
    void setCategory(const QString &category);
    void setQuery(const QString &query);
    void choose(const Json &sticker);

    OrvelInput *search() const { return _search; }
    QList<QAbstractButton *> chips() const;
    Notice *notice() const { return _notice; }
    QListView *grid() const { return _grid; }
    StickerModel *model() const { return _model; }
    EmptyState *emptyState() const { return _empty; }

    // The filter's rule: the name holds the query (any case) and, under "Recent", the id is recent,
    // under a category chip, the category is the chip's.
    static bool passes(const Json &sticker, const QString &query, const QString &category, const QList<int64_t> &recents);
    // The new recent list after choosing id.
    static QList<int64_t> withRecent(QList<int64_t> recents, int64_t id);

private:
    QCoro::Task<> readRecents();
    void refresh();
    Json catalogue() const;

    Session *_session;
    std::shared_ptr<ImageLoader> _loader;
    Resource *_resource;
    ImageCache *_images;
    QString _query;
    QString _category = QStringLiteral("All");
    QList<int64_t> _recents;
    std::optional<Json> _chosen;
    QStringList _chipNames;

    OrvelInput *_search;
    QWidget *_chipRow;
    QHBoxLayout *_chipLayout;
    QButtonGroup *_chipGroup;
    Notice *_notice;
    QStackedWidget *_stack;
    ProgressRing *_spinner;
    EmptyState *_empty;
    QListView *_grid;
    StickerModel *_model;
};

namespace composer_media {

// Shows the dialog; the chosen sticker map, or none when it was closed without a choice.
QCoro::Task<std::optional<Json>> pickSticker(QWidget *context, Session &session);

} // namespace composer_media
