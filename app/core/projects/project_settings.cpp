/*
 * Turns one change to a project's columns or tags into a complete replacement list, and guards
 * list changes and single writes against going out twice. changeList and send each wrap their
 * request in a Build callback and pass it with a key to State::run. That method either repeats the
 * request held from an uncertain write or calls the callback for a new one. For a list, the
 * callback fetches the section, applies the change by id and forms the PUT.
 */
#include "core/projects/project_settings.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/projects/projects_api.h"

#include <functional>

namespace project_settings {

namespace {

QString noun(const QString &section) { return section == QLatin1String(kTags) ? QStringLiteral("tag") : QStringLiteral("column"); }

int indexOf(const Json &entries, int64_t id) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (api::numberOf(JsonValues(entries[i]).value("id")) == id) return int(i);
    }
    return -1;
}

// Being [[noreturn]], it lets applyChange use the index after the check as a valid position.
[[noreturn]] void gone(const QString &section) {
    throw FormatException(QStringLiteral("This ") + noun(section) + QStringLiteral(" was removed by someone else meanwhile."));
}

} // namespace

const QStringList &builtInColors() {
    static const QStringList colors{QStringLiteral("default"), QStringLiteral("blue"),   QStringLiteral("green"), QStringLiteral("gold"),
                                    QStringLiteral("orange"),  QStringLiteral("purple"), QStringLiteral("cyan"),  QStringLiteral("magenta"),
                                    QStringLiteral("red"),     QStringLiteral("gray")};
    return colors;
}

// Copies just the keys the body carries, so other fields of a reply's row do not travel back in
// the PUT.
Json listEntry(const QString &section, const Json &entry) {
    const JsonValues values(entry);
    Json out = {{"id", values.value("id")}, {"name", values.value("name")}, {"color", values.value("color")}};
    if (section == QLatin1String(kColumns)) out["is_done"] = values.flag("is_done");
    return out;
}

ListChange ListChange::save(Json entry) {
    // Read before the entry is moved away on the next line. An id of 0 makes applyChange append
    // the entry.
    const int64_t id = api::numberOf(JsonValues(entry).value("id"));
    return {.kind = Kind::Save, .id = id, .entry = std::move(entry)};
}

// For a move of 31 one place earlier in the columns the key starts "columns:move:31:-1:" and ends
// with the dump of the null entry. For a save the dump sets apart two edits of one id, so a form
// altered after an uncertain write counts as a different change.
QString ListChange::key(const QString &section) const {
    // Indexed by the number of the kind, so the order must follow the enum Kind.
    const char *kinds[] = {"move", "save", "remove"};
    return section + QLatin1Char(':') + QLatin1String(kinds[int(kind)]) + QLatin1Char(':') + QString::number(id) + QLatin1Char(':') +
           QString::number(step) + QLatin1Char(':') + json::toQString(json::dump(entry));
}

std::optional<Json> applyChange(const QString &section, const Json &entries, const ListChange &change) {
    const Json rows = api::rows(entries);
    Json list = Json::array();
    for (const Json &row : rows) list.push_back(listEntry(section, row));
    // The index is found in rows but used on list, which has the same length and order. A new
    // entry has no row to find, and its branch below never looks at the index.
    const int at = change.kind == ListChange::Kind::Save && change.id == 0 ? -1 : indexOf(rows, change.id);
    switch (change.kind) {
    case ListChange::Kind::Move: {
        if (at < 0) gone(section);
        // Of three entries, the last has index 2: step +1 gives 3, outside the list, so nothing is
        // sent; step -1 gives 1.
        const int target = at + change.step;
        if (change.step == 0 || target < 0 || target >= int(list.size())) return std::nullopt;
        Json moved = list[size_t(at)];
        // The target is a position in the finished list, so the entry must come out before it goes
        // in. Moving A by +1 in A, B, C leaves B, C, and inserting at 1 gives B, A, C. A target at
        // the end equals the shortened list's end(), which insert accepts.
        list.erase(list.begin() + at);
        list.insert(list.begin() + target, std::move(moved));
        return list;
    }
    case ListChange::Kind::Save: {
        Json entry = listEntry(section, change.entry);
        if (change.id == 0) {
            entry["id"] = nullptr;
            list.push_back(std::move(entry));
            return list;
        }
        if (at < 0) gone(section);
        // The saved row takes its fields from the form, while the other rows keep what was just
        // read.
        list[size_t(at)] = std::move(entry);
        return list;
    }
    case ListChange::Kind::Remove: {
        if (at < 0) return std::nullopt;
        Json kept = Json::array();
        for (const Json &entry : list) {
            // Compares ids instead of erasing one index, so repeated rows with this id go too.
            if (api::numberOf(entry["id"]) != change.id) kept.push_back(entry);
        }
        return kept;
    }
    }
    return std::nullopt;
}

Json propertyBody(const QString &scope, const QString &label, const QString &type, bool required, const QString &choices) {
    // Starts as an array so that a property without choices sends an empty list and not null.
    Json options = Json::array();
    for (const QString &line : choices.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) options.push_back(trimmed.toStdString());
    }
    return {{"scope", scope.toStdString()},
            {"label", label.toStdString()},
            {"type", type.toStdString()},
            {"required", required},
            {"options", std::move(options)}};
}

} // namespace project_settings

namespace {

struct Request {
    QString path;
    QString method;
    Json body;
};

using Build = std::function<QCoro::Task<std::optional<Request>>()>;

// Parameters are taken by value because the coroutine is suspended during the read and the
// caller's objects may be gone by then. An exception here reaches State::run before a write has
// been sent.
QCoro::Task<std::optional<Request>> readAndApply(ProjectsApi api, int64_t projectId, QString section, project_settings::ListChange change) {
    const Json reply = co_await api.tab(projectId, section);
    const std::optional<Json> list = project_settings::applyChange(section, JsonValues(reply).value(section.toStdString()), change);
    if (!list) co_return std::nullopt;
    Json body = {{section.toStdString(), *list}};
    co_return Request{.path = projects_api::settingsListPath(projectId, section), .method = QStringLiteral("PUT"), .body = std::move(body)};
}

// Gives a finished request the shape of a Build, so send can share State::run with changeList.
QCoro::Task<std::optional<Request>> ready(Request request) { co_return request; }

} // namespace

struct SettingsWrite::State {
    BusinessWrite write;
    bool running = false;
    struct Held {
        QString key;
        Request request;
    };
    std::optional<Held> held;

    // Static, with the state passed by value: the coroutine itself keeps the State alive, even
    // after the SettingsWrite is destroyed or settled.
    static QCoro::Task<std::optional<Json>> run(std::shared_ptr<State> state, ProjectsApi api, QString key, Build build) {
        // Both refusals are thrown outside the try block, so they cannot clear the running flag of
        // a write that is still on its way.
        if (state->running) throw FormatException(business::alreadyRunningMessage());
        std::optional<Request> request;
        if (state->held && state->write.uncertain()) {
            if (state->held->key != key) throw FormatException(business::retryFirstMessage());
            // Sent again exactly as it went the first time.
            request = state->held->request;
        }
        // Set before the list is read. Otherwise two changes could be formed from the same copy,
        // and the later PUT would undo the earlier one.
        state->running = true;
        try {
            if (!request) {
                state->held.reset();
                request = co_await build();
            }
            if (!request) {
                state->running = false;
                co_return std::nullopt;
            }
            // Stored before sending, so the exact request is at hand if the send fails with its
            // outcome unknown.
            state->held = Held{.key = key, .request = *request};
            Json reply = co_await api.send(state->write, request->path, request->method, request->body);
            state->held.reset();
            state->running = false;
            co_return reply;
        } catch (...) {
            // Reached by a failed read as well as a failed send; without this the guard would
            // refuse later changes for good. The request stays held only while the outcome is
            // uncertain, so after a definite failure the next change reads the list afresh.
            state->running = false;
            if (!state->write.uncertain()) state->held.reset();
            throw;
        }
    }
};

SettingsWrite::SettingsWrite() : _state(std::make_shared<State>()) {}

SettingsWrite::~SettingsWrite() = default;

QCoro::Task<std::optional<Json>> SettingsWrite::changeList(const ProjectsApi &api, int64_t projectId, QString section,
                                                         project_settings::ListChange change) {
    const QString key = change.key(section);
    Build build = [api, projectId, section, change] { return readAndApply(api, projectId, section, change); };
    return State::run(_state, api, key, std::move(build));
}

QCoro::Task<std::optional<Json>> SettingsWrite::send(const ProjectsApi &api, QString key, QString path, QString method, Json body) {
    Request request{.path = std::move(path), .method = std::move(method), .body = std::move(body)};
    Build build = [request] { return ready(request); };
    return State::run(_state, api, std::move(key), std::move(build));
}

bool SettingsWrite::busy() const { return _state->running; }

bool SettingsWrite::uncertain() const { return _state->write.uncertain(); }

void SettingsWrite::settle() {
    // Swapping the state during a write would let a second one start beside it.
    if (_state->running) return;
    // Replaces the held request and its BusinessWrite together, as run judges the one by the
    // other.
    _state = std::make_shared<State>();
}

// Also set while a write is on its way, since run stores the request before sending it.
Json SettingsWrite::heldBody() const { return _state->held ? _state->held->request.body : Json(nullptr); }
