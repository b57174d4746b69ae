#include "core/workspace/app_hub.h"

#include "core/account/account_api.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <algorithm>

namespace {

WorkspaceApp entry(const char *id, const char *title, const char *description, const char *section,
                   const char *module, const char *gate, bool desktopOnly = false) {
    const auto optionalText = [](const char *text) -> std::optional<QString> {
        if (!text) return std::nullopt;
        return QString::fromUtf8(text);
    };
    return WorkspaceApp{QString::fromUtf8(id),          QString::fromUtf8(title),  QString::fromUtf8(description),
                        QString::fromUtf8(section),     optionalText(module),      optionalText(gate),
                        desktopOnly};
}

bool listContains(const Json &list, const QString &name) {
    const std::string wanted = name.toStdString();
    return std::any_of(list.begin(), list.end(), [&wanted](const Json &item) { return item.is_string() && item == wanted; });
}

// The ids of catalogue entries among the values, each once, in their order.
QStringList knownIds(const QStringList &ids) {
    QStringList known;
    for (const QString &id : ids) {
        if (!known.contains(id) && app_hub::find(id)) known.append(id);
    }
    return known;
}

// Entries with places of their own in the main window, never offered by the launcher.
bool hasOwnPlace(const QString &id) {
    static const QStringList own{QStringLiteral("chat"),    QStringLiteral("mail"),  QStringLiteral("calendar"),
                                 QStringLiteral("moments"), QStringLiteral("discussions"), QStringLiteral("files"),
                                 QStringLiteral("saved")};
    return own.contains(id);
}

} // namespace

bool WorkspaceApp::allowed(const Json &capabilities) const {
    const JsonValues values(capabilities);
    const Json &modules = values.value("modules");
    if (module && modules.is_array() && !listContains(modules, *module)) return false;
    if (!gate) return true;
    const Json &gates = values.value("gates");
    return gates.is_array() && listContains(gates, *gate);
}

bool WorkspaceApp::matches(const QString &query) const {
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty()) return true;
    return (title + QLatin1Char(' ') + description + QLatin1Char(' ') + section).toLower().contains(wanted);
}

namespace app_hub {

const QList<WorkspaceApp> &catalogue() {
    static const QList<WorkspaceApp> apps{
        entry("chat", "Messages", "Team conversations", "Collaborate", "chat", nullptr),
        entry("mail", "Mail", "Inbox, drafts and connected mailboxes", "Collaborate", "mail", nullptr),
        entry("projects", "Projects", "Boards, tasks and delivery", "Collaborate", "projects", nullptr),
        entry("calendar", "Calendar", "Meetings, events and reminders", "Collaborate", "meetings", "view-calendar"),
        entry("moments", "Moments", "Updates from your colleagues", "Collaborate", "moments", "access-moments"),
        entry("discussions", "Discussions", "Topics, questions and decisions", "Collaborate", "discussions",
              "access-discussions"),
        entry("files", "Files", "Documents and shared folders", "Collaborate", "files", nullptr),
        entry("finance", "Finance", "Accounting, banking, budgets and reports", "My work", "desktop.finance", nullptr,
              true),
        entry("approvals", "Approvals", "Review pending requests", "My work", "approvals", nullptr),
        entry("sales", "Sales", "Clients, quotations, orders and invoices", "My work", "business.sales", nullptr, true),
        entry("procurement", "Procurement", "Suppliers, purchasing and settlement", "My work", "business.procurement",
              nullptr, true),
        entry("increments", "Salary increments", "Request and track salary reviews", "My work", "my.increments",
              "view-increment-requests-self"),
        entry("bonuses", "Bonuses", "Awards, recipients and payment schedules", "My work", "my.bonuses",
              "view-bonus-requests-self"),
        entry("manpower", "Manpower", "Request new positions and replacements", "My work", "my.manpower",
              "view-manpower-requests-self"),
        entry("info-changes", "Profile changes", "Ask HR to update your personal details", "My work",
              "my.info-changes", "view-info-change-requests-self"),
        entry("expenses", "Expenses", "My claims and receipts", "My work", "my.expenses", "view-expense-claims-self"),
        entry("leave", "Leave", "Balances and requests", "My work", "my.leave", "view-leave-self"),
        entry("payslips", "Payslips", "Pay history and payslip PDF", "My work", "my.payslips", "view-my-payslips"),
        entry("attendance", "Attendance", "Check in, check out and shift history", "My work", "my.attendance",
              "view-attendance-self"),
        entry("agreements", "Agreements", "Review and sign assigned documents", "My work", "my.agreements", nullptr),
        entry("benefits", "Benefits", "Your benefits and entitlements", "My work", "my.benefits", "view-benefits-self"),
        entry("warnings", "Warnings", "Read and acknowledge records", "My work", "my.warnings", "view-warnings-self"),
        entry("learning", "Learning", "Required training and certificates", "My work", "my.learning",
              "view-learning-self"),
        entry("shifts", "Shifts", "Your schedule and open shifts", "My work", "my.shifts", "view-shifts-self"),
        entry("contracts", "Contracts", "Agreements and signed documents", "My work", "my.contracts",
              "view-contracts-self"),
        entry("appraisals", "Appraisals", "Self-reviews, goals and ratings", "My work", "my.appraisals",
              "view-appraisals-self"),
        entry("contacts", "Contacts", "Workspace directory", "Collaborate", "chat", nullptr),
        entry("saved", "Saved messages", "Bookmarked messages", "Collaborate", "chat", nullptr),
        entry("profile", "My profile", "Personal details and business card", "My work", nullptr, nullptr),
        entry("qr", "Sign in another device", "Scan a Orvel sign-in QR code", "My work", nullptr, nullptr),
    };
    return apps;
}

std::optional<WorkspaceApp> find(const QString &id) {
    for (const WorkspaceApp &app : catalogue()) {
        if (app.id == id) return app;
    }
    return std::nullopt;
}

QStringList defaultPins() {
    return {QStringLiteral("chat"),     QStringLiteral("mail"),  QStringLiteral("calendar"), QStringLiteral("approvals"),
            QStringLiteral("expenses"), QStringLiteral("leave"), QStringLiteral("payslips")};
}

QString loadFailedMessage() { return QStringLiteral("Saved app preferences could not be loaded."); }
QString saveFailedMessage() { return QStringLiteral("App preferences could not be saved. Try again."); }
QString refreshFailedMessage() { return QStringLiteral("Application access could not be refreshed."); }

} // namespace app_hub

AppHub::AppHub(Session &session, QObject *parent) : Notifier(parent), _session(&session), _pins(app_hub::defaultPins()) {
    async::spawn(restore());
}

AppHub::~AppHub() {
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
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

Json AppHub::capabilities() const {
    if (!_capabilities) _capabilities = _session ? _session->me() : Json::object();
    return *_capabilities;
}

QList<WorkspaceApp> AppHub::available() const {
    const Json granted = capabilities();
    QList<WorkspaceApp> offered;
    for (const WorkspaceApp &app : app_hub::catalogue()) {
        if (!hasOwnPlace(app.id) && app.allowed(granted)) offered.append(app);
    }
    return offered;
}

QList<WorkspaceApp> AppHub::pinned() const {
    const QList<WorkspaceApp> offered = available();
    QList<WorkspaceApp> result;
    for (const QString &id : _pins) {
        const auto found = std::find_if(offered.begin(), offered.end(), [&id](const WorkspaceApp &app) { return app.id == id; });
        if (found != offered.end()) result.append(*found);
    }
    return result;
}

QCoro::Task<> AppHub::restore() {
    QPointer self(this);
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
    if (!self || _disposed || (!stored && !failed)) {
        ready.complete();
        co_return;
    }
    if (!failed) {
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
    if (!self || self->_saving) co_return;
    const QList<WorkspaceApp> offered = self->available();
    if (std::none_of(offered.begin(), offered.end(), [&id](const WorkspaceApp &app) { return app.id == id; })) co_return;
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
