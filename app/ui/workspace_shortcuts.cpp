/*
 * Builds the Alt+digit label for a zero-based position and stretches one child over the whole
 * wrapper.
 */
#include "workspace_shortcuts.h"

#include "core/auth.h"

#include <QVBoxLayout>

namespace workspace_shortcuts {

std::optional<QString> workspaceShortcutLabel(int index) {
    if (index < 0 || index >= 9) return std::nullopt;
    // Index 0 gives Alt+1 and index 8 gives Alt+9.
    return QStringLiteral("Alt+%1").arg(index + 1);
}

} // namespace workspace_shortcuts

WorkspaceShortcuts::WorkspaceShortcuts(AuthController &auth, QWidget *child, QWidget *parent)
    : QWidget(parent), _auth(auth), _child(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_child, 1);
}
