/*
 * Keeps the user's pinned applications and the capabilities that decide which applications are
 * offered. The hub starts with the default pins while restore() reads the saved ones; toggle() and
 * setPins() wait for that read, so it cannot overwrite a user's change. refresh() replaces the
 * capabilities with the server's answer. Each coroutine holds a QPointer to the hub and checks it
 * after waiting, because the hub can be destroyed meanwhile.
 */
#include "core/workspace/app_hub.h"

#include "core/account/account_api.h"
#include "core/account/module_descriptor.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <algorithm>

namespace {

// The ids of catalogue entries among the values, each once, in their order.
QStringList knownIds(const QStringList &ids) {
    QStringList known;
    for (const QString &id : ids) {
        // An id that has left the catalogue is dropped here, so the next save writes the list
        // without it.
        if (!known.contains(id) && app_hub::find(id)) known.append(id);
    }
    return known;
}

} // namespace

namespace app_hub {

const QList<WorkspaceApp> &catalogue() {
    return module_descriptor::catalogue();
}

std::optional<WorkspaceApp> find(const QString &id) {
    for (const WorkspaceApp &app : catalogue()) {
        if (app.id == id) return app;
    }
    return std::nullopt;
}

QStringList defaultPins() {
    QStringList pins;
    for (const WorkspaceApp &app : catalogue()) {
        if (app.pinnedByDefault) pins << app.id;
    }
    return pins;
}

QString loadFailedMessage() { return QStringLiteral("Saved app preferences could not be loaded."); }
QString saveFailedMessage() { return QStringLiteral("App preferences could not be saved. Try again."); }
QString refreshFailedMessage() { return QStringLiteral("Application access could not be refreshed."); }

} // namespace app_hub

AppHub::AppHub(Session &session, QObject *parent) : Notifier(parent), _session(&session), _pins(app_hub::defaultPins()) {
    async::spawn(restore());
}

AppHub::~AppHub() {
    // Set before the waiters are released: one that resumes while the hub still exists is stopped
    // by the closed() check in setPins().
    _disposed = true;
    _ready.complete();
}

QCoro::Task<> AppHub::ready() const { return _ready.future(); }

QString AppHub::storageKey() const {
    return (_session ? _session->keyPrefix() : QString()) + QLatin1String(app_hub::kStorageSuffix);
}

bool AppHub::closed() const { return _disposed || !_session || _session->isClosed(); }

void AppHub::notify() {
    if (!closed()) notifyChanged();
}

void AppHub::dispose() {
    _disposed = true;
    // Listeners are cut off at once, but _ready is left to restore(), which completes it for a
    // disposed hub too.
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

Json AppHub::capabilities() const {
    // Taken from the session on first use and then kept; only refresh() replaces it afterwards.
    if (!_capabilities) _capabilities = _session ? _session->me() : Json::object();
    return *_capabilities;
}

QList<WorkspaceApp> AppHub::available() const {
    const Json granted = capabilities();
    QList<WorkspaceApp> offered;
    for (const WorkspaceApp &app : app_hub::catalogue()) {
        if (!app.ownPlace && app.allowed(granted)) offered.append(app);
    }
    return offered;
}

QList<WorkspaceApp> AppHub::pinned() const {
    const QList<WorkspaceApp> offered = available();
    QList<WorkspaceApp> result;
    // The order is that of the pins, not of the catalogue. A pin whose application is not offered
    // is hidden but stays in _pins, so it shows again once access returns: pins a, b, c with c and
    // a offered give a, c.
    for (const QString &id : _pins) {
        const auto found = std::find_if(offered.begin(), offered.end(), [&id](const WorkspaceApp &app) { return app.id == id; });
        if (found != offered.end()) result.append(*found);
    }
    return result;
}

QCoro::Task<> AppHub::restore() {
    QPointer self(this);
    // A local copy, since the member cannot be reached once the hub is gone and the waiters must
    // still be released.
    async::Completer<> ready = _ready;
    const QPointer<Session> session = _session;
    const QString key = storageKey();
    std::optional<QString> stored;
    bool failed = false;
    try {
        if (session) {
            const std::shared_ptr<Store> store = session->sharedStore();
            stored = co_await store->read(key);
        }
    } catch (...) {
        failed = true;
    }
    // Nothing saved is no error: the default pins stay.
    if (!self || _disposed || (!stored && !failed)) {
        ready.complete();
        co_return;
    }
    if (!failed) {
        // Text that is not JSON counts as a failed load, while valid JSON other than an array
        // leaves the defaults without an error. A saved [] means no pins at all, not the defaults.
        const auto decoded = json::decode(stored->toUtf8());
        if (!decoded) {
            failed = true;
        } else if (decoded->is_array()) {
            QStringList ids;
            for (const Json &item : *decoded) {
                if (item.is_string()) ids.append(json::toQString(item.get<std::string>()));
            }
            _pins = knownIds(ids);
        }
    }
    if (failed) _error = app_hub::loadFailedMessage();
    notify();
    ready.complete();
}

QCoro::Task<> AppHub::toggle(QString id) {
    QPointer<AppHub> self(this);
    co_await ready();
    // A toggle during a running save is dropped, not queued.
    if (!self || self->_saving) co_return;
    const QList<WorkspaceApp> offered = self->available();
    if (std::none_of(offered.begin(), offered.end(), [&id](const WorkspaceApp &app) { return app.id == id; })) co_return;
    // Starts from _pins rather than pinned(), so pins hidden for lack of access survive the
    // change.
    QStringList next = self->_pins;
    if (next.contains(id)) {
        next.removeAll(id);
    } else {
        next.append(id);
    }
    co_await self->setPins(next);
}

QCoro::Task<> AppHub::setPins(QStringList ids) {
    QPointer<AppHub> self(this);
    co_await ready();
    if (!self || self->closed() || self->_saving) co_return;
    // The new pins show at once and are taken back if the save fails. While _saving is set no
    // other change gets in, so this copy is still the right one to return to.
    const QStringList previous = self->_pins;
    self->_pins = knownIds(ids);
    self->_saving = true;
    self->_error.clear();
    self->notify();

    Json list = Json::array();
    for (const QString &id : self->_pins) list.push_back(id.toStdString());
    const QString key = self->storageKey();
    const QString text = json::toQString(json::dump(list));
    QPointer<Session> session = self->_session;
    bool failed = false;
    try {
        // Tracked, so that signing out and quitting wait for the pins to be on disk.
        QCoro::Task<> write = session->store().write(key, text);
        co_await session->trackLocalWrite(std::move(write));
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        self->_pins = previous;
        self->_error = app_hub::saveFailedMessage();
    }
    self->_saving = false;
    self->notify();
}

QCoro::Task<> AppHub::refresh() {
    // A second call during a refresh returns at once, without waiting for the first.
    if (_refreshing || closed()) co_return;
    QPointer<AppHub> self(this);
    QPointer<Session> session = _session;
    _refreshing = true;
    _error.clear();
    notify();

    std::exception_ptr failure;
    try {
        const QString path = QLatin1String(account_api::kMePath);
        const Json reply = co_await session->client().request(path);
        if (self && !self->closed()) {
            const JsonValues values(reply);
            // Both lists must be present before anything is replaced: a reply with "modules" but
            // no "gates" ends as an error and the earlier capabilities stay.
            if (!values.value("modules").is_array() || !values.value("gates").is_array()) {
                throw FormatException(app_hub::refreshFailedMessage());
            }
            self->_capabilities = reply;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // Rethrown only to learn its type. A 401 or 403 empties the capabilities; any other
        // failure, such as a 500, keeps them and only sets the error text.
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &api) {
            // A refused account keeps only what needs no module and no gate.
            if (api.status() == 401 || api.status() == 403) {
                self->_capabilities = Json{{"modules", Json::array()}, {"gates", Json::array()}};
            }
        } catch (...) {
        }
        self->_error = api::errorText(failure);
    }
    self->_refreshing = false;
    self->notify();
}
