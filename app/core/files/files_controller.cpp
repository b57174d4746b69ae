/*
 * Keeps one library view in step with the server. navigate and search change the scope, folder or
 * query and then run reload, which builds the path from them, awaits the reply and replaces the
 * items, the model's rows and the selection together. Writes pass through write, which admits one
 * at a time and reloads after a success. Since the controller can be destroyed, disposed of or
 * sent elsewhere during an await, the coroutines check for that before they touch its members
 * again.
 */
#include "core/files/files_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

#include <exception>

namespace {

// The root is sent as an explicit null, so the key is present in the body either way.
Json folderValue(const std::optional<int64_t> &folderId) {
    return folderId ? Json(*folderId) : Json(nullptr);
}

// The listing's folders, then its documents, taken out of the reply (a folder may hold tens of
// thousands, each record is kept once by the controller); an entry that is not a map counts as an
// empty one.
QList<LibraryItem> takeListingItems(Json &data) {
    QList<LibraryItem> items;
    if (!data.is_object()) return items;
    const auto count = [&data](const char *key) {
        const auto found = data.find(key);
        return found != data.end() && found->is_array() ? qsizetype(found->size()) : 0;
    };
    items.reserve(count("folders") + count("documents"));
    // Every item of a kind shares one text of its kind.
    static const QString folders = QLatin1String(LibraryItem::kFolders);
    static const QString files = QLatin1String(LibraryItem::kFiles);
    for (const auto &[key, kind] : {std::pair{"folders", &folders}, std::pair{"documents", &files}}) {
        const auto found = data.find(key);
        if (found == data.end() || !found->is_array()) continue;
        // Records are moved, not copied, which leaves hollow entries behind in the array; erasing
        // it below keeps them out of data().
        for (Json &record : *found)
            items.append(LibraryItem{*kind, record.is_object() ? std::move(record) : Json::object()});
        data.erase(found);
    }
    return items;
}

} // namespace

// The session is held by plain pointer and must outlive the controller; the model is a child
// object and goes with it.
FilesController::FilesController(Session &session, QObject *parent)
    : Notifier(parent)
    , _session(&session)
    , _model(new FilesModel(this)) {
}

FilesController::~FilesController() {
    _disposed = true;
}

// The flag is tested first, so a disposed controller no longer asks the session.
bool FilesController::_dead() const {
    return _disposed || _session->isClosed();
}

// Only the notification is held back; the state itself has already changed when this runs.
void FilesController::_changed() {
    if (!_dead()) notifyChanged();
}

void FilesController::dispose() {
    _disposed = true;
    // A reload under way then finds its generation stale and returns without touching the state.
    _generation.invalidate();
}

std::optional<std::optional<int64_t>> FilesController::parentOf(const QString &scope, int64_t folderId) const {
    const auto found = _parents.find({scope, folderId});
    if (found == _parents.end()) return std::nullopt;
    return found->second;
}

bool FilesController::canSeeAll() const {
    return _session->can(QStringLiteral("view-all-documents")) || _session->can(QStringLiteral("manage-documents"));
}

bool FilesController::canCreate() const {
    // While loading or after a failure the listing is empty and says nothing about rights, so
    // creating is refused first.
    if (_loading || !_error.isEmpty() || _scope != QLatin1String(kMine)) return false;
    if (!_folderId) return true;
    // "folder" stays in _data, as only "folders" and "documents" are taken out of it.
    return JsonValues(JsonValues(_data).obj("folder")).flag("can_edit");
}

QList<LibraryItem> FilesController::selectedItems() const {
    QList<LibraryItem> chosen;
    for (const LibraryItem &item : _items) {
        if (_selection.contains(item.key())) chosen << item;
    }
    return chosen;
}

void FilesController::_setData(Json data) {
    // The reply must be in _data before the items are taken, because taking them alters it. _scope
    // must be current too: it tells the model whether this is the recycle bin. Callers set the
    // model's selection afterwards.
    _data = std::move(data);
    _items = takeListingItems(_data);
    _model->assign(_items, _scope == QLatin1String(kRecycle));
}

// Folder 5 of "mine" searched for "plan" gives "/api/v1/files?folder_id=5&q=plan"; "all" uses the
// same path with global=1, and "shared" gives "/api/v1/files/scope/shared".
QString FilesController::_listingPath() const {
    query::Pairs pairs;
    if (_folderId) pairs.emplace_back(QStringLiteral("folder_id"), QString::number(*_folderId));
    if (!_query.isEmpty()) pairs.emplace_back(QStringLiteral("q"), _query);
    if (_scope == QLatin1String(kAll)) pairs.emplace_back(QStringLiteral("global"), QStringLiteral("1"));
    QString path;
    if (_scope == QLatin1String(kMine) || _scope == QLatin1String(kAll)) {
        path = QLatin1String(kFilesPath);
    } else if (_scope == QLatin1String(kRecycle)) {
        path = QLatin1String(kRecyclePath);
    } else {
        path = QLatin1String(kScopePath) + query::component(_scope);
    }
    if (!pairs.empty()) path += QLatin1Char('?') + query::form(pairs);
    return path;
}

QCoro::Task<> FilesController::reload() {
    QPointer self(this);
    // Each reload takes a new generation, so of several overlapping ones only the last may apply
    // its reply.
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    _changed();
    const QString path = _listingPath();
    // Copied before the await, so that the parents learned below are filed under the scope that
    // was asked for.
    const QString scope = _scope;
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await _session->client().request(path);
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded reload leaves _loading alone: it now belongs to the newer one, which clears it.
    if (!self || !_generation.isCurrent(generation)) co_return;
    if (!failure && !_dead()) {
        _setData(reply.is_object() ? std::move(reply) : Json::object());
        // Learned from the breadcrumb: the first entry's parent is the scope's root, every further
        // entry's parent the entry before it. Entries without a usable id are skipped.
        std::optional<int64_t> previous;
        // A breadcrumb of folders 4 and 9 records the root as parent of 4, and 4 as parent of 9.
        for (const Json &entry : JsonValues(_data).list("breadcrumb")) {
            const auto id = api::tryParseInteger(json::textForm(JsonValues(entry).value("id")));
            if (!id || *id < 1) continue;
            _parents[{scope, *id}] = previous;
            previous = *id;
        }
        // Selected items that are no longer listed drop out, while the others stay selected across
        // a reload, such as the one after a write.
        QSet<QString> listed;
        for (const LibraryItem &item : _items)
            listed.insert(item.key());
        _selection.intersect(listed);
        _model->setSelection(_selection);
    } else if (failure && !_disposed) {
        // Scope, folder and query are kept, so calling reload again retries the same view.
        _setData(Json::object());
        _selection.clear();
        _model->setSelection(_selection);
        _error = api::errorText(failure);
    }
    _loading = false;
    _changed();
}

QCoro::Task<> FilesController::navigate(QString scope, std::optional<int64_t> folder) {
    if (scope == QLatin1String(kAll) && !canSeeAll()) co_return;
    // Search results are excluded, since a hit need not lie directly in the folder shown.
    if (folder && scope == _scope && _query.isEmpty()) {
        // A step into a listed subfolder: its parent is the folder shown now.
        for (const LibraryItem &item : _items) {
            if (!item.isFolder() || item.id() != *folder) continue;
            _parents[{scope, *folder}] = _folderId;
            break;
        }
    }
    // The scope is moved from here, so the comparison and the parent entry above have to come
    // first.
    _scope = std::move(scope);
    _folderId = folder;
    _query.clear();
    _selection.clear();
    // Emptied at once, so that the old items do not stand under the new scope while the request
    // runs.
    _setData(Json::object());
    _model->setSelection(_selection);
    co_await reload();
}

QCoro::Task<> FilesController::goUp() {
    if (!_folderId) co_return;
    const auto parent = parentOf(_scope, *_folderId);
    const QString scope = _scope;
    // A parent never learned and a parent that is the root both end as none, which navigate takes
    // as the scope's root.
    const std::optional<int64_t> target = parent ? *parent : std::nullopt;
    co_await navigate(scope, target);
}

// Scope and folder stay, and blank text brings back the plain listing. Unlike in navigate, the old
// items remain until the reply arrives.
QCoro::Task<> FilesController::search(QString text) {
    _query = text.trimmed();
    _selection.clear();
    _model->setSelection(_selection);
    co_await reload();
}

// Works by key and does not check that the item is listed; selectedItems and the next reload leave
// out keys that are not.
void FilesController::select(const LibraryItem &item, bool selected) {
    if (selected) {
        _selection.insert(item.key());
    } else {
        _selection.remove(item.key());
    }
    _model->setSelection(_selection);
    _changed();
}

void FilesController::clearSelection() {
    _selection.clear();
    _model->setSelection(_selection);
    _changed();
}

QCoro::Task<Json> FilesController::write(QString path, WriteOptions options) {
    if (_busy) throw FormatException(files_controller::busyMessage());
    QPointer self(this);
    // Set before the first await, so a second write started meanwhile is refused.
    _busy = true;
    _changed();
    RequestOptions request{.method = options.method, .body = std::move(options.body)};
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await _session->client().request(path, std::move(request));
        // The busy flag stays up during this reload, so the next write starts from the new
        // listing. A failed reload shows in error() and does not make the write fail.
        if (self) co_await reload();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike; the failure is rethrown only once the flag is down,
    // or the controller would refuse every later write.
    if (self) {
        _busy = false;
        _changed();
    }
    if (failure) std::rethrow_exception(failure);
    co_return api::object(reply);
}

QCoro::Task<> FilesController::trash(LibraryItem item) {
    // Checked before write is called, so a refused item causes no request and no reload; move and
    // rename do the same.
    if (!item.canManage()) throw FormatException(files_controller::cannotDeleteMessage());
    WriteOptions options{.method = QStringLiteral("DELETE")};
    const QString path = item.path();
    co_await write(path, std::move(options));
}

QCoro::Task<> FilesController::move(LibraryItem item, std::optional<int64_t> folderId) {
    if (!item.canManage()) throw FormatException(files_controller::cannotMoveMessage());
    Json body = Json::object();
    // No folder means a move to the root, sent as null.
    body["folder_id"] = folderValue(folderId);
    WriteOptions options{.body = std::move(body)};
    const QString path = item.path() + QStringLiteral("/move");
    co_await write(path, std::move(options));
}

QCoro::Task<> FilesController::rename(LibraryItem item, QString name) {
    if (!item.canManage()) throw FormatException(files_controller::cannotRenameMessage());
    Json body = Json::object();
    body["name"] = json::fromQString(name.trimmed());
    WriteOptions options{.method = QStringLiteral("PATCH"), .body = std::move(body)};
    const QString path = item.path();
    co_await write(path, std::move(options));
}

QCoro::Task<Json> FilesController::star(LibraryItem item) {
    const QString path = QLatin1String(kStarsPath) + item.kind + QLatin1Char('/') + QString::number(item.id());
    // The defaults apply: a POST without a body.
    WriteOptions options;
    Json reply = co_await write(path, std::move(options));
    co_return reply;
}

QCoro::Task<Json> FilesController::restore(LibraryItem item, std::optional<QString> name) {
    Json body = Json::object();
    // Without a name the key is left out and the body is an empty object, not a null name.
    if (name) body["name"] = json::fromQString(*name);
    WriteOptions options{.body = std::move(body)};
    const QString path = QLatin1String(kRecyclePath) + QLatin1Char('/') + item.kind + QLatin1Char('/') +
                         QString::number(item.id()) + QStringLiteral("/restore");
    Json reply = co_await write(path, std::move(options));
    co_return reply;
}

namespace files_controller {

QString busyMessage() {
    return QStringLiteral("Please wait for the current file action.");
}
QString cannotDeleteMessage() {
    return QStringLiteral("You cannot delete this item.");
}
QString cannotMoveMessage() {
    return QStringLiteral("You cannot move this item.");
}
QString cannotRenameMessage() {
    return QStringLiteral("You cannot rename this item.");
}

} // namespace files_controller
