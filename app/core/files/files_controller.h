#pragma once
// The state of one view of the workspace's file library and every read and write of it: which
// scope and folder is shown, the search text, the last listing, the parent learned for each
// visited folder, the selected items and the loading and busy flags. One controller belongs to one
// file library screen, which makes it with the account's session, starts the first load and
// disposes of it with itself. Listeners hear changed() after every change of state.
//
//     FilesController files(session);
//     async::spawn(files.reload());                  // the root of "My files"
//     co_await files.navigate("mine", folderId);     // into a folder
//     co_await files.rename(item, QStringLiteral("Plans"));   // one write at a time, then a reload
//
// The items of the listing are also a list model (model()), which the screen sorts and shows.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/files/files_model.h"
#include "core/files/library_item.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class Session;

class FilesController : public Notifier {
    Q_OBJECT
public:
    struct WriteOptions {
        QString method = QStringLiteral("POST");
        std::optional<Json> body = std::nullopt;
    };

    static constexpr auto kMine = "mine";
    static constexpr auto kShared = "shared";
    static constexpr auto kStarred = "starred";
    static constexpr auto kRecent = "recent";
    static constexpr auto kRecycle = "recycle";
    static constexpr auto kAll = "all";

    static constexpr auto kFilesPath = "/api/v1/files";
    static constexpr auto kScopePath = "/api/v1/files/scope/";
    static constexpr auto kRecyclePath = "/api/v1/files/recycle";
    static constexpr auto kFoldersPath = "/api/v1/files/folders";
    static constexpr auto kBlankPath = "/api/v1/files/blank";
    static constexpr auto kStarsPath = "/api/v1/files/stars/";
    static constexpr auto kCopyPath = "/api/v1/files/copy/";

    explicit FilesController(Session &session, QObject *parent = nullptr);
    ~FilesController() override;

    Session &session() const { return *_session; }
    const QString &scope() const { return _scope; }
    const QString &query() const { return _query; }
    const QString &error() const { return _error; }
    std::optional<int64_t> folderId() const { return _folderId; }
    // The last listing reply without its folders and documents (those are items()); empty while
    // none (or after a failure).
    const Json &data() const { return _data; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool disposed() const { return _disposed; }
    const QSet<QString> &selection() const { return _selection; }
    // The learned parent of a folder in a scope: none when never learned, a none inside when the
    // parent is the scope's root.
    std::optional<std::optional<int64_t>> parentOf(const QString &scope, int64_t folderId) const;

    // The listing's folders, then its documents, in reply order.
    const QList<LibraryItem> &items() const { return _items; }
    // The same items as a list model; its selection follows the controller's.
    FilesModel *model() const { return _model; }
    // The selected items in listing order.
    QList<LibraryItem> selectedItems() const;

    bool canSeeAll() const;
    // Uploading, dropping and creating are offered: loaded without error in "My files", at its root
    // or in a folder the user may add to.
    bool canCreate() const;

    // Loads the current view; never fails (a failure becomes the error text).
    QCoro::Task<> reload();
    // Another scope and folder (none: the scope's root): clears the query and the selection.
    QCoro::Task<> navigate(QString scope, std::optional<int64_t> folder = std::nullopt);
    // The parent of the shown folder (its scope's root when never learned); nothing at a root.
    QCoro::Task<> goUp();
    QCoro::Task<> search(QString text);
    void select(const LibraryItem &item, bool selected);
    void clearSelection();

    // One write, then a reload; the reply map. Refused ("Please wait for the current file action.")
    // while another runs.
    QCoro::Task<Json> write(QString path, WriteOptions options);
    QCoro::Task<> trash(LibraryItem item);
    QCoro::Task<> move(LibraryItem item, std::optional<int64_t> folderId);
    QCoro::Task<> rename(LibraryItem item, QString name);
    QCoro::Task<Json> star(LibraryItem item);
    QCoro::Task<Json> restore(LibraryItem item, std::optional<QString> name = std::nullopt);

    // Final: later replies change nothing and nobody is notified.
    void dispose();

private:
    void _changed();
    bool _dead() const;
    void _setData(Json data);
    QString _listingPath() const;

    Session *_session;
    QString _scope = QLatin1String(kMine);
    QString _query;
    QString _error;
    std::optional<int64_t> _folderId;
    std::map<std::pair<QString, int64_t>, std::optional<int64_t>> _parents;
    Json _data = Json::object();
    QList<LibraryItem> _items;
    bool _loading = false;
    bool _busy = false;
    bool _disposed = false;
    async::Generation _generation;
    QSet<QString> _selection;
    FilesModel *_model;
};

namespace files_controller {

QString busyMessage();         // "Please wait for the current file action."
QString cannotDeleteMessage(); // "You cannot delete this item."
QString cannotMoveMessage();   // "You cannot move this item."
QString cannotRenameMessage(); // "You cannot rename this item."

} // namespace files_controller
