#pragma once
// The launcher of the workspace page: a searchable grid of the applications the account may use
// that have no place of their own in the main window, a star on each tile to pin it, a "Pinned"
// view in the user's order, a dialog to rearrange the pins and a button that reads the account's
// application access again. Also the icon of every application id, which the rail uses too.

#include "core/workspace/app_hub.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class EmptyState;
class IconButton;
class Notice;
class OrvelInput;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

namespace app_hub {

inline constexpr auto kAllApps = "All apps";
inline constexpr auto kPinned = "Pinned";
inline constexpr auto kCollaborate = "Collaborate";
inline constexpr auto kMyWork = "My work";

// The glyph of an application id (its catalogue entry's); ids the catalogue does not know get the
// apps glyph.
char32_t workspaceAppIcon(const QString &id);
// The accent colour of an application's tile.
QColor workspaceAppAccent(const WorkspaceApp &app);
// The category tabs of a layout.
QStringList categories(bool desktop);
// The entries a layout offers: desktop-only ones only in the desktop layout, and no "Collaborate"
// entries in the desktop layout (the rail has those).
QList<WorkspaceApp> forLayout(const QList<WorkspaceApp> &apps, bool desktop);
// The number of grid columns for an available width.
int gridColumns(qreal width, qreal textScale, bool desktop);

} // namespace app_hub

class WorkspaceAppHub : public QWidget {
    Q_OBJECT
public:
    using OpenApp = std::function<void(const WorkspaceApp &)>;

    WorkspaceAppHub(Session &session, OpenApp open, QWidget *parent = nullptr);
    ~WorkspaceAppHub() override;

    AppHub &hub() const { return *_hub; }

    QStringList categories() const;
    QString category() const { return _category; }
    void selectCategory(const QString &category);
    // The applications the grid shows now, in order.
    QList<WorkspaceApp> shown() const { return _shown; }
    int columns() const { return _columns; }

    OrvelInput *searchField() const { return _search; }
    QAbstractButton *tile(const QString &id) const;
    QAbstractButton *star(const QString &id) const;
    QAbstractButton *arrangeButton() const;
    QAbstractButton *refreshButton() const;
    QAbstractButton *clearSearchButton() const;
    QAbstractButton *tab(const QString &category) const;
    EmptyState *emptyState() const;
    Notice *notice() const { return _notice; }
    QProgressBar *progress() const { return _progress; }

    // The arrange dialog and its save.
    QCoro::Task<> arrangePins();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void rebuildTabs(const QStringList &categories);
    void showEmpty(const QString &title, const QString &message, bool search);
    void openTile(const QString &id);

    OpenApp _open;
    AppHub *_hub;
    QString _category = QString::fromUtf8(app_hub::kAllApps);
    bool _desktop = true;
    QList<WorkspaceApp> _shown;
    int _columns = 1;
    bool _built = false; // every part exists

    QLabel *_title = nullptr;
    IconButton *_arrange = nullptr;
    IconButton *_refresh = nullptr;
    OrvelInput *_search = nullptr;
    IconButton *_clear = nullptr;
    QWidget *_tabRow = nullptr;
    QMap<QString, QAbstractButton *> _tabs;
    Notice *_notice = nullptr;
    QProgressBar *_progress = nullptr;
    QVBoxLayout *_body = nullptr;
    QPointer<EmptyState> _empty;
    QString _emptyKey;
    QWidget *_grid = nullptr;
    QMap<QString, QAbstractButton *> _tiles;
};
