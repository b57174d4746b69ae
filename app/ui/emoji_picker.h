#pragma once
// The emoji picker: a dialog in which the user searches or browses the emoji catalogue and picks
// one emoji. It remembers, per signed-in account, the 32 emoji chosen last and opens on them.
//
// The catalogue is the bundled asset ":/assets/emoji.json" (written at build time from Unicode's
// emoji data): an array of categories {"s": key with "_" for spaces, "e": entries}, an entry an
// array of texts whose first is the emoji, whose last is its name and all of which are searched.
// It is read once per process; every picker after the first reuses that read.
//
// The shared controls know no session, so the picker reaches the account's store through
// RecentsStorage; pickEmoji(context, session) builds it from a session where one is at hand.

#include "ui/confirm_dialog.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class Notice;
class OrvelButton;
class OrvelInput;
class QHBoxLayout;
class QListView;
class QScrollArea;

namespace emoji {

inline constexpr int kMaxRecents = 32;
inline constexpr int kMaxMatches = 300;
// Under the account key prefix.
inline constexpr auto kRecentsKey = "emoji-recents";
inline constexpr auto kRecentCategory = "recent";
inline constexpr auto kCatalogueAsset = ":/assets/emoji.json";

struct Entry {
    QString emoji;
    QString name;   // the tooltip and the cell's accessible name
    QString search; // every text of the entry joined by " ", lower-cased
};

struct Category {
    QString key; // "_" stands for a space
    QList<Entry> entries;
};

using Catalogue = QList<Category>;

// Decodes catalogue text. Anything but an array is an empty catalogue; an element that is not a
// map is a category without key and entries; an entry that is not a list of texts is left out.
Catalogue parseCatalogue(const QByteArray &json);
// The bundled catalogue, read at most once per process: the first caller starts the read, every
// later caller waits for and shares the same result. A failed read is tried again by the next.
QCoro::Task<std::shared_ptr<const Catalogue>> bundledCatalogue();

// The stored recents: nothing stored is none; anything but a JSON array of texts is an error
// (FormatException).
QStringList decodeRecents(const std::optional<QString> &stored);
// The emoji first, then the previous recents without it, at most 32.
QStringList withChosen(const QStringList &recents, const QString &emoji);
// The entries the grid shows: with a query (trimmed, lower-cased) the first 300 of the whole
// catalogue whose texts contain it, in catalogue order; otherwise the recents (each named by
// itself) when "recent" is selected, else the selected category's entries.
QList<Entry> shownEntries(const Catalogue &catalogue, const QStringList &recents, const QString &searchText,
                          const QString &selected);

// Where a picker reads and writes one account's recents.
struct RecentsStorage {
    std::function<QCoro::Task<std::optional<QString>>()> read;
    std::function<QCoro::Task<>(QString)> write;
};

// Shows the picker over the context's window and completes with the chosen emoji, or none when
// it was closed by "Cancel" or Escape (or went with its window).
QCoro::Task<std::optional<QString>> pickEmoji(QWidget *context, RecentsStorage recents);

// The same for a signed-in account: its recents live in its store under its key prefix. A
// template so that this header asks nothing of the account layer, which the shared controls
// cannot see; the screens that call it can.
template <typename SessionT>
QCoro::Task<std::optional<QString>> pickEmoji(QWidget *context, SessionT &session) {
    const auto store = session.sharedStore();
    const QString key = session.keyPrefix() + QLatin1String(kRecentsKey);
    RecentsStorage storage{
        .read = [store, key] { return store->read(key); },
        .write = [store, key](QString value) { return store->write(key, std::move(value)); },
    };
    return pickEmoji(context, std::move(storage));
}

// The grid's rows: one emoji each, named by the entry's name for tooltips and assistive technology.
class EntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The shown entries change as a whole (another category, another query).
    void setEntries(QList<Entry> entries);
    const Entry &entry(int row) const { return _entries.at(row); }

private:
    QList<Entry> _entries;
};

} // namespace emoji

class EmojiPicker : public OrvelDialog {
    Q_OBJECT
public:
    EmojiPicker(QWidget *context, emoji::RecentsStorage storage);

    // The emoji chosen, once the dialog closed with one.
    std::optional<QString> chosen() const { return _chosen; }
    QString selectedCategory() const { return _selected; }
    QString errorText() const { return _error; }

    OrvelInput *searchInput() const { return _search; }
    Notice *notice() const { return _notice; }
    QScrollArea *categoryRow() const { return _categoryRow; }
    // The category buttons, "recent" first.
    QList<OrvelButton *> categoryButtons() const { return _categoryButtons; }
    QListView *grid() const { return _grid; }
    emoji::EntryModel *model() const { return _model; }
    OrvelButton *cancelButton() const { return _cancel; }

    // Reads the catalogue and the recents (on opening and on "Retry").
    QCoro::Task<> load();
    // Keeps the emoji first among the recents, then closes with it.
    QCoro::Task<> choose(QString emoji);

Q_SIGNALS:
    // A load finished, with or without an error.
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuildCategories();
    void refresh();
    void select(const QString &key);
    void chooseRow(const QModelIndex &index);
    void fitCells();

    emoji::RecentsStorage _storage;
    std::shared_ptr<const emoji::Catalogue> _catalogue;
    QStringList _recents;
    QString _selected = QString::fromLatin1(emoji::kRecentCategory);
    QString _error;
    std::optional<QString> _chosen;
    bool _choosing = false;

    OrvelInput *_search = nullptr;
    Notice *_notice = nullptr;
    QScrollArea *_categoryRow = nullptr;
    QHBoxLayout *_categoryLayout = nullptr;
    QList<OrvelButton *> _categoryButtons;
    QListView *_grid = nullptr;
    emoji::EntryModel *_model = nullptr;
    OrvelButton *_cancel = nullptr;
};
