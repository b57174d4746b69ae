/*
 * Keeps the list of open compose windows and works out where each one stands. The windows stay in
 * the order they were opened, and that order decides both which one becomes active next and which
 * ones are shown when space is short. Each method that changes something visible ends with a
 * change notice, after which the view can pass the windows, the active id and the body size to the
 * layout function. The layout function keeps no state, so the same input gives the same result.
 */
#include "features/mail/mail_windows_controller.h"

#include "core/base/api.h"

#include <QUuid>
#include <algorithm>

// The pointer leads into the vector, so it holds only until a window is opened or closed.
const MailDraftWindow *MailWindowsController::window(const QString &id) const {
    for (const MailDraftWindow &window : _windows) {
        if (window.id == id) return &window;
    }
    return nullptr;
}

// Shares the const lookup; the cast only takes back the const added for that call.
MailDraftWindow *MailWindowsController::find(const QString &id) {
    return const_cast<MailDraftWindow *>(std::as_const(*this).window(id));
}

// Both tests are made on each window in turn, so the first window matching either way wins. An
// empty local id or a server id of 0 or less never matches, which keeps unsaved drafts from being
// taken for one another.
const MailDraftWindow *MailWindowsController::holding(const QString &localId, int64_t serverId) const {
    for (const MailDraftWindow &window : _windows) {
        if (!localId.isEmpty() && window.id == localId) return &window;
        if (serverId > 0 && JsonValues(window.initial).number("id") == serverId) return &window;
    }
    return nullptr;
}

// Goes by opening order, not by last use: the newest window that isn't minimized, or nothing when
// all are.
std::optional<QString> MailWindowsController::lastOpen() const {
    for (auto it = _windows.rbegin(); it != _windows.rend(); ++it) {
        if (!it->minimized) return it->id;
    }
    return std::nullopt;
}

QString MailWindowsController::open(Json initial, std::optional<int64_t> mailboxId, QString mode,
                                    std::optional<int64_t> parentId) {
    initial = api::object(initial);
    const JsonValues values(initial);
    const QString localId = values.text("local_id");
    if (const MailDraftWindow *existing = holding(localId, values.number("id"))) {
        // Copied before restore(), whose notice may lead a listener to change the vector that the
        // pointer leads into.
        const QString id = existing->id;
        restore(id);
        return id;
    }
    MailDraftWindow window;
    window.id = localId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : localId;
    window.title = values.text("subject", QStringLiteral("New message"));
    window.initial = std::move(initial);
    window.mode = std::move(mode);
    window.parentId = parentId;
    window.mailboxId = mailboxId;
    // Keeps at most one window expanded; a new one would otherwise open behind an expanded one.
    for (MailDraftWindow &other : _windows) other.expanded = false;
    _windows.push_back(window);
    _activeId = window.id;
    notifyChanged();
    // Answered from the local copy, which stays valid whatever the listeners did to the vector.
    return window.id;
}

// Also ends the window's own expanded state, since the loop covers every window. An unknown id
// changes nothing.
void MailWindowsController::restore(const QString &id) {
    MailDraftWindow *window = find(id);
    if (!window) return;
    for (MailDraftWindow &other : _windows) other.expanded = false;
    window->minimized = false;
    _activeId = id;
    notifyChanged();
}

void MailWindowsController::expand(const QString &id) {
    MailDraftWindow *window = find(id);
    if (!window) return;
    // Read before the loop, which clears this window's flag too; without it a second call could
    // not toggle the window back.
    const bool wasExpanded = window->expanded;
    for (MailDraftWindow &other : _windows) other.expanded = false;
    window->expanded = !wasExpanded;
    window->minimized = false;
    _activeId = id;
    notifyChanged();
}

void MailWindowsController::minimize(const QString &id) {
    MailDraftWindow *window = find(id);
    if (!window) return;
    window->minimized = true;
    window->expanded = false;
    // The active place always passes to the newest open window, even when the one minimized wasn't
    // active.
    _activeId = lastOpen();
    notifyChanged();
}

void MailWindowsController::close(const QString &id) {
    const auto at = std::find_if(_windows.begin(), _windows.end(), [&id](const MailDraftWindow &w) { return w.id == id; });
    if (at == _windows.end()) return;
    _windows.erase(at);
    // Closing a window in the background leaves the active one alone. With no open window left,
    // none is active.
    if (_activeId == id) _activeId = lastOpen();
    notifyChanged();
}

void MailWindowsController::title(const QString &id, const QString &text) {
    MailDraftWindow *window = find(id);
    // An unchanged title gives no notice, so repeated reports of the same subject cause no
    // redraws.
    if (!window || window->title == text) return;
    window->title = text;
    notifyChanged();
}

void MailWindowsController::serverDraft(const QString &id, int64_t draftId) {
    // No redraw: nothing shown depends on it.
    if (MailDraftWindow *window = find(id)) window->initial["id"] = draftId;
}

namespace mail_windows {

Layout layout(const std::vector<MailDraftWindow> &windows, const std::optional<QString> &activeId, QSizeF body) {
    Layout result;
    const qreal width = body.width();
    const qreal height = body.height();
    std::vector<const MailDraftWindow *> open;
    for (const MailDraftWindow &window : windows) {
        if (!window.minimized) open.push_back(&window);
    }
    // The active window has the focus if it is open; otherwise the newest open one takes it, so
    // the focus is null only when all are minimized.
    const MailDraftWindow *focused = nullptr;
    for (const MailDraftWindow *window : open) {
        if (activeId && window->id == *activeId) focused = window;
    }
    if (!focused && !open.empty()) focused = open.back();
    // One slot per full 560 px, between 1 and 3: a width of 1300 gives 2, and 400 gives 1 instead
    // of 0.
    result.slotCount = std::clamp(int(width / kSlotWidth), 1, kMaxSlots);

    std::vector<const MailDraftWindow *> shown;
    if (focused && focused->expanded) {
        shown.push_back(focused);
    } else {
        std::vector<const MailDraftWindow *> others;
        for (const MailDraftWindow *window : open) {
            if (window != focused) others.push_back(window);
        }
        // One slot is reserved for the focused window and the newest others fill the rest. With
        // four windows open and three slots, the oldest unfocused one is left out.
        const size_t keep = std::min(others.size(), size_t(result.slotCount - 1));
        shown.assign(others.end() - qsizetype(keep), others.end());
        if (focused) shown.push_back(focused);
    }
    // A single open window needs no tabs, but a single minimized one does, or there would be no
    // way back to it.
    result.strip = windows.size() >= 2 || (windows.size() == 1 && windows.front().minimized);
    const qreal strip = result.strip ? kStripHeight : 0;
    // At least 1, so that the division below holds when nothing is shown.
    const qreal n = std::max<qreal>(1, qreal(shown.size()));
    // Gaps at both edges and between the panels come off first: two panels in 1300 px get (1300 -
    // 24 - 12) / 2 = 632 each.
    const qreal panelWidth = std::clamp((width - 2 * kGap - (n - 1) * kGap) / n, kMinPanelWidth, kMaxPanelWidth);
    const qreal panelHeight = std::clamp(height - strip - 16, qreal(0), kMaxPanelHeight);
    for (size_t i = 0; i < shown.size(); ++i) {
        const MailDraftWindow *window = shown[i];
        result.shown << window->id;
        // An expanded window fills the body above the strip, without the size limits of a docked
        // panel.
        if (window->expanded) {
            const qreal h = std::max<qreal>(0, height - strip - 16);
            result.panels.insert(window->id, QRectF(kGap, height - strip - h, std::max<qreal>(0, width - 2 * kGap), h));
            continue;
        }
        // Counted from the right edge. With a width of 1300 and two panels of 632, the first
        // starts at 1300 - 12 - 632 = 656 and the second at 1300 - 656 - 632 = 12.
        const qreal right = qreal(i) * (panelWidth + kGap) + kGap;
        result.panels.insert(window->id, QRectF(width - right - panelWidth, height - strip - panelHeight, panelWidth, panelHeight));
    }
    return result;
}

} // namespace mail_windows
