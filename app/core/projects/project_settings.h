#pragma once
// The rules behind a project's settings: its workflow columns and task tags, each written back as
// one whole list, and its custom properties (of tasks or of the project), written one at a time.
//
// A whole list replaces what the server holds, so it is never built from what a screen loaded a
// while ago: another manager may have added, renamed or removed entries since, and a list formed
// from the old copy would undo their work (and a tag that vanished takes its values off every
// task). SettingsWrite therefore reads the list again right before each new write and applies the
// user's one change to that copy by id. A write whose outcome stayed unknown is held as it was
// sent: repeating the same change sends the very same body under the same "Idempotency-Key"
// (re-reading then would apply a move twice, or add a column twice, if the first one landed).
//
//     SettingsWrite write;                                  // one per view, and one per edit form
//     co_await write.changeList(api, projectId, QStringLiteral("columns"), ListChange::move(31, -1));
//     co_await write.send(api, QStringLiteral("delete:51"), path, QStringLiteral("DELETE"));

#include "core/base/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ProjectsApi;

namespace project_settings {

inline constexpr auto kColumns = "columns";
inline constexpr auto kTags = "tags";
inline constexpr auto kProperties = "properties";

// The colour names offered when a list reply brings none of its own, in the order offered.
const QStringList &builtInColors();

// An entry of a whole-list body as the server reads it: "id" (as it came; null for a new entry),
// "name", "color" and, for columns, "is_done" as a boolean.
Json listEntry(const QString &section, const Json &entry);

// One change the user makes to a list of columns or tags.
struct ListChange {
    enum class Kind { Move, Save, Remove };
    Kind kind = Kind::Move;
    int64_t id = 0;      // the entry moved, removed or saved (0 for a new one)
    int step = 0;        // Move: -1 one place earlier, +1 one place later
    Json entry = nullptr; // Save: the entry as the form made it ("id" null when new)

    static ListChange move(int64_t id, int step) { return {.kind = Kind::Move, .id = id, .step = step}; }
    static ListChange remove(int64_t id) { return {.kind = Kind::Remove, .id = id}; }
    static ListChange save(Json entry);

    // Names the change, so a repeat of it is known as the same change.
    QString key(const QString &section) const;
};

// The change applied to the entries of a list reply: the complete list in order, ready to be
// sent, or none when there is nothing to send (the entry is already where it was asked to go, or
// already gone). Throws FormatException when the change no longer fits (the edited or moved entry
// was removed meanwhile).
std::optional<Json> applyChange(const QString &section, const Json &entries, const ListChange &change);

// The body of a property's POST or PUT: the scope, the label, the type, whether it is required and
// the choices (one per line, trimmed, blank lines dropped).
Json propertyBody(const QString &scope, const QString &label, const QString &type, bool required, const QString &choices);

} // namespace project_settings

// The write guard of the settings: one BusinessWrite, with the request it holds while the outcome
// is unknown. It refuses another change while one runs (re-read included) and a different change
// while a held one is unsettled, with the sentences of BusinessWrite. The object may be destroyed
// while a write runs; that write still ends for its caller.
class SettingsWrite {
public:
    SettingsWrite();
    ~SettingsWrite();
    SettingsWrite(const SettingsWrite &) = delete;
    SettingsWrite &operator=(const SettingsWrite &) = delete;

    // Reads the list, applies the change and PUTs the whole list; gives the reply, or none when
    // nothing needed sending.
    QCoro::Task<std::optional<Json>> changeList(const ProjectsApi &api, int64_t projectId, QString section, project_settings::ListChange change);
    // A write of its own (a property's deletion), known by the key.
    QCoro::Task<std::optional<Json>> send(const ProjectsApi &api, QString key, QString path, QString method, Json body = Json::object());

    bool busy() const;
    bool uncertain() const;
    // Forgets a held write once a later read has shown what the server holds: the next change is
    // formed from that and goes out afresh (a landed deletion leaves nothing to repeat, so holding
    // on would refuse every later change).
    void settle();
    // The body held while the outcome is unknown, or null.
    Json heldBody() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};
