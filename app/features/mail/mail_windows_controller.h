#pragma once
// The compose windows docked along the bottom of the mail page: which drafts are open, which one is
// active, and which are minimized to a tab or expanded over the page. Plain state and its layout;
// MailDraftWindows draws it and hosts one composer per window.
//
//     MailWindowsController windows;
//     const QString id = windows.open(draft, mailboxId, QStringLiteral("reply"), parentId);
//     windows.minimize(id);                    // a tab in the strip
//     const auto layout = mail_windows::layout(windows.windows(), windows.activeId(), bodySize);
//
// A draft is never open in two windows: opening it again (by its device id, or by the server id its
// composer reported) restores the window that holds it. At most one window is expanded.

#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

struct MailDraftWindow {
    // The window's identity and the local id of its device draft.
    QString id;
    // The map it was opened with; the composer's server draft id is written into its "id".
    Json initial = Json::object();
    QString mode = QStringLiteral("new");
    std::optional<int64_t> parentId;
    std::optional<int64_t> mailboxId;
    QString title;
    bool minimized = false;
    bool expanded = false;
};

class MailWindowsController : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;

    const std::vector<MailDraftWindow> &windows() const { return _windows; }
    const std::optional<QString> &activeId() const { return _activeId; }
    // The window of that id, or null (it is gone).
    const MailDraftWindow *window(const QString &id) const;
    // The window holding a draft: by its device id when given, else by its server id (above 0).
    const MailDraftWindow *holding(const QString &localId, int64_t serverId) const;

    // Opens a window for the draft (or restores the one already holding it); answers its id.
    QString open(Json initial, std::optional<int64_t> mailboxId, QString mode, std::optional<int64_t> parentId);
    void restore(const QString &id);
    void expand(const QString &id);
    void minimize(const QString &id);
    void close(const QString &id);
    void title(const QString &id, const QString &text);
    // The composer saved the draft on the server: a later open of that server draft finds it.
    void serverDraft(const QString &id, int64_t draftId);

private:
    MailDraftWindow *find(const QString &id);
    std::optional<QString> lastOpen() const;

    std::vector<MailDraftWindow> _windows;
    std::optional<QString> _activeId;
};

namespace mail_windows {

inline constexpr int kSlotWidth = 560;
inline constexpr int kMaxSlots = 3;
inline constexpr int kStripHeight = 44;
inline constexpr int kGap = 12;
inline constexpr qreal kMinPanelWidth = 280;
inline constexpr qreal kMaxPanelWidth = 740;
inline constexpr qreal kMaxPanelHeight = 680;

struct Layout {
    // The windows shown, rightmost first (the focused one last, leftmost).
    QStringList shown;
    // Where each shown window stands in the body.
    QHash<QString, QRectF> panels;
    // Whether the tab strip is there; it takes the bottom kStripHeight of the body.
    bool strip = false;
    int slotCount = 1;
};

Layout layout(const std::vector<MailDraftWindow> &windows, const std::optional<QString> &activeId, QSizeF body);

} // namespace mail_windows
