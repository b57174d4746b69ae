#pragma once
// One application of the workspace suite as the client offers it: an entry of the catalogue, with
// the module and the permission (gate) an account needs for it. Each module lists its entries in
// its descriptor (core/account/module_descriptor.h); the launcher, the rail and the pins read them
// in catalogue order (core/workspace/app_hub.h).

#include "core/base/json.h"

#include <QString>
#include <optional>

struct WorkspaceApp {
    QString id;
    QString title;
    QString description;
    QString section; // "Collaborate" or "My work"
    std::optional<QString> module;
    std::optional<QString> gate;
    bool desktopOnly = false;
    // Its glyph in the outline icon font; the generic applications glyph when 0.
    char32_t glyph = 0;
    // Its place in the catalogue: entries are offered by ascending position.
    int position = 0;
    // Whether the main window gives it a place of its own (a rail entry, a page), so that the
    // launcher never offers it.
    bool ownPlace = false;
    // Whether an account that never chose its pins has it pinned.
    bool pinnedByDefault = false;
    // Whether the desktop rail has an entry for it while no module's screens answer for it (an
    // application not built yet); a module's screens name their rail entries themselves.
    bool rail = false;

    // Whether an account with these capabilities (its "me" record: "modules" and "gates") may use it.
    // Without a "modules" list every module counts as present; without "gates" no gate is granted.
    bool allowed(const Json &capabilities) const;
    // Whether title, description and section contain the query (trimmed, any case); a blank query
    // matches every entry.
    bool matches(const QString &query) const;

    // Entries are compared by id.
    bool operator==(const WorkspaceApp &other) const { return id == other.id; }
};

namespace workspace_app {

struct Flags {
    bool desktopOnly = false;
    bool ownPlace = false;
    bool pinnedByDefault = false;
    bool rail = false;
};

// An entry from its texts; the module and the gate may be null.
WorkspaceApp entry(int position, const char *id, const char *title, const char *description, const char *section,
                   const char *module, const char *gate, char32_t glyph, Flags flags = {});

} // namespace workspace_app
