/*
 * Decides whether an account may use a catalogue entry and whether a search finds it, and builds
 * entries from plain texts. Absent requirements become empty optionals in entry, which allowed
 * then skips.
 */
#include "core/account/workspace_app.h"

#include "core/base/api.h"

#include <algorithm>
#include <string>

namespace {

// Names are compared exactly, including case; items that are not strings never match.
bool jsonListHas(const Json &list, const QString &name) {
    const std::string wanted = name.toStdString();
    return std::any_of(list.begin(), list.end(), [&wanted](const Json &item) { return item.is_string() && item == wanted; });
}

std::optional<QString> optionalText(const char *text) {
    // Only null means no requirement; an empty text would still be one.
    if (!text) return std::nullopt;
    return QString::fromUtf8(text);
}

} // namespace

bool WorkspaceApp::allowed(const Json &capabilities) const {
    const JsonValues values(capabilities);
    const Json &modules = values.value("modules");
    // The module can only refuse; passing it still leaves the gate to be checked.
    if (module && modules.is_array() && !jsonListHas(modules, *module)) return false;
    if (!gate) return true;
    const Json &gates = values.value("gates");
    return gates.is_array() && jsonListHas(gates, *gate);
}

bool WorkspaceApp::matches(const QString &query) const {
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty()) return true;
    // The texts are joined with spaces, so a query may span two of them: "chat talk" finds title
    // "Team Chat" with description "Talk together".
    return (title + QLatin1Char(' ') + description + QLatin1Char(' ') + section).toLower().contains(wanted);
}

namespace workspace_app {

WorkspaceApp entry(int position, const char *id, const char *title, const char *description, const char *section,
                   const char *module, const char *gate, char32_t glyph, Flags flags) {
    return WorkspaceApp{.id = QString::fromUtf8(id),
                        .title = QString::fromUtf8(title),
                        .description = QString::fromUtf8(description),
                        .section = QString::fromUtf8(section),
                        .module = optionalText(module),
                        .gate = optionalText(gate),
                        .desktopOnly = flags.desktopOnly,
                        .glyph = glyph,
                        .position = position,
                        .ownPlace = flags.ownPlace,
                        .pinnedByDefault = flags.pinnedByDefault,
                        .rail = flags.rail};
}

} // namespace workspace_app
