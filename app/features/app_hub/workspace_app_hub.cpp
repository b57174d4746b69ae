/*
 * Draws the application launcher: tabs, a search field, a grid of tiles and a dialog for ordering
 * the pins. AppHub holds the applications, the pins and the saving state, and rebuild derives the
 * whole view from it together with the chosen category, the search text and the layout. Clicks on
 * tiles and stars go back to the hub or to the caller's open function, and the hub's changed
 * signal leads to rebuild again. Tiles are cached by application id and handed to AppGrid, which
 * computes their geometry. The dialog works on its own copy of the pins and gives back an ordered
 * list of ids.
 */
#include "features/app_hub/workspace_app_hub.h"

#include "core/account/session.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// ---------------------------------------------------------------- category tabs

class CategoryTab : public QAbstractButton {
public:
    // Being checkable lets the checked state drive the painting, but a click does not change it:
    // clicked leads to selectCategory, and rebuildTabs then sets the state of each tab.
    CategoryTab(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setAccessibleName(label);
        setFixedHeight(44);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override {
        // Measured with the heavier font whether or not the tab is selected, so tabs keep their
        // width when the selection moves. A label 60 wide gives 92, which leaves 16 on each side.
        const QFontMetrics metrics(labelFont(true));
        return QSize(metrics.horizontalAdvance(text()) + 32, 44);
    }

protected:
    void nextCheckState() override {} // the launcher decides which tab is selected
    void keyPressEvent(QKeyEvent *event) override {
        // The base class handles Space; it gets the event only when clickOnEnter has not used it.
        if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        const QColor color = isChecked() ? QColor::fromRgba(theme::kBrand) : t.muted();
        QPainter painter(this);
        painter.setFont(labelFont(isChecked()));
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The selected tab is underlined by its lowest two pixel rows, 42 and 43 of a height of
        // 44.
        if (isChecked()) painter.fillRect(QRect(0, height() - 2, width(), 2), color);
    }

private:
    QFont labelFont(bool selected) const {
        return theme::font(theme::TextStyle{.size = 13, .weight = selected ? 600 : 500}, theme::textScale(this));
    }
};

// ---------------------------------------------------------------- tiles

// The coloured panel at the top of a desktop tile, with the glyph in its centre.
class TilePanel : public QWidget {
public:
    TilePanel(char32_t glyph, QColor accent, QWidget *parent) : QWidget(parent), _glyph(glyph), _accent(accent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(_accent, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const qreal size = 44;
        // A panel of 200 by 78 puts the glyph at (78, 17).
        icons::paint(painter, _glyph, QRectF((width() - size) / 2, (height() - size) / 2, size, size), _accent);
    }

private:
    char32_t _glyph;
    QColor _accent;
};

// A card whose whole surface opens the application; the star pins it.
class AppTile : public QAbstractButton {
public:
    // The layout is chosen once, at construction: desktop gets a coloured panel with the star in
    // its corner, otherwise a small icon and the star share a row. rebuild replaces a tile whose
    // layout no longer fits.
    AppTile(const WorkspaceApp &app, bool desktop, QWidget *parent) : QAbstractButton(parent), _desktop(desktop) {
        setObjectName(QStringLiteral("app-tile-") + app.id);
        setAccessibleName(app.title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        const QColor accent = app_hub::workspaceAppAccent(app);
        const char32_t glyph = app_hub::workspaceAppIcon(app.id);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(0);
        _star = new IconButton(icons::kStar, QString(), this);
        _star->setObjectName(QStringLiteral("app-star-") + app.id);
        _star->setIconSize(20);
        if (desktop) {
            _panel = new TilePanel(glyph, accent, this);
            auto *corner = new QHBoxLayout(_panel);
            corner->setContentsMargins(4, 4, 4, 4);
            corner->addStretch(1);
            // The star is created as a child of the tile, but this layout belongs to the panel and
            // makes the panel its parent.
            corner->addWidget(_star, 0, Qt::AlignTop);
            column->addWidget(_panel);
        } else {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new IconView(glyph, 25, accent, this));
            row->addStretch(1);
            row->addWidget(_star);
            column->addLayout(row);
        }
        column->addSpacing(10);
        _title = new QLabel(app.title, this);
        _title->setWordWrap(true);
        _title->setTextFormat(Qt::PlainText);
        column->addWidget(_title);
        column->addSpacing(5);
        _description = new QLabel(app.description, this);
        _description->setWordWrap(true);
        _description->setTextFormat(Qt::PlainText);
        column->addWidget(_description);
        column->addStretch(1);
        // Clicks on the texts pass through to the tile, so its whole text area works as one
        // button.
        _title->setAttribute(Qt::WA_TransparentForMouseEvents);
        _description->setAttribute(Qt::WA_TransparentForMouseEvents);
        restyle();
    }

    IconButton *star() const { return _star; }
    bool desktop() const { return _desktop; }

    // Called at each rebuild for the tiles shown, kept ones included. While the pins are being
    // saved the star is disabled, so no second toggle can start from it.
    void setPinned(bool pinned, bool saving, const QString &title) {
        _star->setGlyph(pinned ? icons::kStarFilled : icons::kStar);
        _star->setToolTip((pinned ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + title);
        // The spoken name is the action a click would take, "Pin" or "Unpin" with the title, and
        // not the present state.
        _star->setAccessibleName(_star->toolTip());
        _star->setColor(pinned ? std::optional<QColor>(QColor::fromRgba(theme::kBrand)) : std::optional<QColor>(theme::of(this).muted()));
        _star->setEnabled(!saving);
        _pinned = pinned;
    }

    // The tile's height at a width, with the panel sized for that width.
    int heightAt(int width) {
        // Must come before the layout is asked, since the panel's height is part of the total. A
        // width of 200 gives 78, 150 gives 59 and is raised to 64, and 320 gives 125 and is cut to
        // 120.
        if (_panel) _panel->setFixedHeight(std::clamp(qRound(0.39 * width), 64, 120));
        return layout()->totalHeightForWidth(width);
    }

    void restyle() {
        const auto &t = theme::of(this);
        const qreal scale = theme::textScale(this);
        theme::styleLabel(_title, t.text.titleMedium.withSize(15).withWeight(600).withColor(t.color(t.colors.onSurface)), scale);
        theme::styleLabel(_description, t.text.bodySmall.withSize(12).withColor(t.muted()), scale);
        // A pinned star keeps the brand colour, which setPinned gave it; only an unpinned one
        // follows the theme.
        if (!_pinned) _star->setColor(t.muted());
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::PaletteChange) restyle();
        QAbstractButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(t.color(t.colors.surface));
        painter.setPen(QPen(hasFocus() ? QColor::fromRgba(theme::kBrand) : t.outline(), 1));
        // Half a pixel inwards puts the one-pixel outline on whole pixels and inside the widget,
        // so it is neither blurred nor cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), t.card.radius + 4, t.card.radius + 4);
    }

private:
    bool _desktop;
    bool _pinned = false;
    IconButton *_star;
    QWidget *_panel = nullptr;
    QLabel *_title;
    QLabel *_description;
};

// Rows of n equal cells, 12 px apart, rows 10 px apart; the tiles of a row take the tallest one's
// height, and in the desktop layout a tile is at least as high as it is wide.
class AppGrid : public QWidget {
public:
    using Columns = std::function<int(int width)>;

    AppGrid(Columns columns, QWidget *parent) : QWidget(parent), _columns(std::move(columns)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes the surrounding layout ask heightForWidth, because the height follows from the
        // number of columns and the wrapped texts.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Tiles missing from the new list are not hidden here; rebuild does that. updateGeometry is
    // needed because another set of tiles can change the height without any change of width.
    void setTiles(QList<AppTile *> tiles, bool desktop) {
        _tiles = std::move(tiles);
        _desktop = desktop;
        arrange(width(), true);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    // The same pass as the real placement, without moving tiles, so the reported height and the
    // placed rows agree. It is not free of effects: heightAt sets the panel heights for the width
    // asked about.
    int heightForWidth(int width) const override { return const_cast<AppGrid *>(this)->arrange(width, false); }
    QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        arrange(width(), true);
    }

private:
    // Returns the height needed at this width and, with apply, also places the tiles. Example for
    // desktop: 836 wide with 4 columns gives cells of (836 - 36) / 4 = 200; six tiles no taller
    // than that fill two rows, 2 * 210 - 10 = 410.
    int arrange(int width, bool apply) {
        if (_tiles.isEmpty() || width <= 0) return 0;
        // Has to be at least 1, since it divides the width and advances the loop below.
        // gridColumns keeps to that.
        const int n = _columns(width);
        const int cell = qMax(1, (width - 12 * (n - 1)) / n);
        int y = 0;
        for (int start = 0; start < _tiles.size(); start += n) {
            int rowHeight = _desktop ? cell : 0;
            const int end = qMin<int>(start + n, _tiles.size());
            // The whole row is measured before a tile is placed, because each takes the height of
            // the tallest.
            for (int i = start; i < end; ++i) rowHeight = qMax(rowHeight, _tiles[i]->heightAt(cell));
            if (apply) {
                for (int i = start; i < end; ++i) {
                    _tiles[i]->setGeometry((i - start) * (cell + 12), y, cell, rowHeight);
                    // New tiles, and those an earlier rebuild had hidden, become visible only
                    // here.
                    _tiles[i]->show();
                }
            }
            y += rowHeight + 10;
        }
        // Takes off the gap that was added after the last row.
        return y - 10;
    }

    Columns _columns;
    QList<AppTile *> _tiles;
    bool _desktop = true;
};

// ---------------------------------------------------------------- arrange dialog

// The grip at the end of a pinned entry. It takes the pointer (the list watches its presses and
// drags) and, for the keyboard, Up and Down move its entry by one place.
class DragHandle : public QWidget {
public:
    DragHandle(const QString &title, std::function<void(int)> step, QWidget *parent)
        : QWidget(parent), _step(std::move(step)) {
        setFixedSize(32, 32);
        setCursor(Qt::OpenHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Drag to reorder"));
        setAccessibleName(QStringLiteral("Reorder ") + title);
        setAccessibleDescription(QStringLiteral("Up and Down arrows move it"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        if (hasFocus()) {
            QColor ring = t.color(t.colors.primary);
            ring.setAlphaF(0.6);
            painter.setPen(QPen(ring, 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        icons::paint(painter, icons::kMenu, QRectF((width() - 22) / 2.0, (height() - 22) / 2.0, 22, 22),
                     t.color(t.colors.onSurface));
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            // The handle does not know its position; it reports a direction, and the list works
            // out whether the move is possible.
            _step(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void(int)> _step;
};

// The pinned entries, one 64 px row each, reordered by dragging a row's handle (or with the arrow
// keys on a focused handle).
class PinArrangeList : public QWidget {
public:
    static constexpr int kRowHeight = 64;

    PinArrangeList(const QList<WorkspaceApp> &apps, QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("pinArrangeList"));
        for (const WorkspaceApp &app : apps) {
            auto *row = new QWidget(this);
            row->setObjectName(QStringLiteral("pin-row-") + app.id);
            row->setAccessibleName(app.title);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 0, 8, 0);
            line->setSpacing(12);
            line->addWidget(new IconView(app_hub::workspaceAppIcon(app.id), 22, app_hub::workspaceAppAccent(app), row));
            auto *title = new QLabel(app.title, row);
            title->setTextFormat(Qt::PlainText);
            line->addWidget(title, 1);
            // Captures the id and not the row number, which changes with each move.
            auto *handle = new DragHandle(app.title, [this, id = app.id](int by) { step(id, by); }, row);
            handle->setObjectName(QStringLiteral("pin-handle-") + app.id);
            // The list watches the handle's mouse events itself, because a drag is measured in the
            // list's coordinates.
            handle->installEventFilter(this);
            line->addWidget(handle);
            _rows.push_back({app.id, row, handle});
        }
        // The rows have no layout and are placed by hand, so the height is set here: five entries
        // give 320.
        setFixedHeight(kRowHeight * static_cast<int>(_rows.size()));
        place();
    }

    QStringList ids() const {
        QStringList result;
        for (const Row &row : _rows) result << row.id;
        return result;
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        place();
    }

    // Follows a drag from press to release on one of the handles; events of other objects go to
    // the base class. Qt keeps sending moves to the widget that was pressed, even when the pointer
    // is outside it, so the drag goes on across the other rows.
    bool eventFilter(QObject *watched, QEvent *event) override {
        const auto index = indexOfHandle(watched);
        if (index < 0) return QWidget::eventFilter(watched, event);
        auto *handle = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                // Remembers the id, since the entry's index changes while it is dragged.
                _dragging = _rows[index].id;
                handle->setCursor(Qt::ClosedHandCursor);
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (!_dragging.isEmpty()) {
                // Mapped from global coordinates because the handle moves along with its row; a
                // position relative to the handle would jump with each move.
                const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
                dragTo(at.y());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (!_dragging.isEmpty()) {
                const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
                // The entry is moved to the release position first, as dragTo looks it up by the
                // id that the next line clears.
                dragTo(at.y());
                _dragging.clear();
                handle->setCursor(Qt::OpenHandCursor);
                return true;
            }
            break;
        default: break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // Holds pointers to widgets that are children of the list, so reordering the entries copies
    // pointers and leaves ownership alone.
    struct Row {
        QString id;
        QWidget *row;
        QWidget *handle;
    };

    // Gives the current position of the handle's row, or -1 for an object that is not one of the
    // handles.
    int indexOfHandle(QObject *handle) const {
        for (size_t i = 0; i < _rows.size(); ++i) {
            if (_rows[i].handle == handle) return static_cast<int>(i);
        }
        return -1;
    }

    int indexOf(const QString &id) const {
        const auto found = std::find_if(_rows.begin(), _rows.end(), [&id](const Row &row) { return row.id == id; });
        return found == _rows.end() ? -1 : static_cast<int>(found - _rows.begin());
    }

    // Moves the dragged entry to the row under the pointer.
    void dragTo(int y) {
        const int from = indexOf(_dragging);
        if (from < 0) return;
        // With five rows, y = 150 gives row 2, y = -10 gives row 0, and y = 1000 gives 15, which
        // is cut to 4. Dragging past an end thus holds the entry there.
        moveEntry(from, std::clamp(y / kRowHeight, 0, static_cast<int>(_rows.size()) - 1));
    }

    void step(const QString &id, int by) {
        const int from = indexOf(id);
        if (from < 0) return;
        const int to = from + by;
        // No wrapping round: Up on the first row and Down on the last do nothing.
        if (to < 0 || to >= static_cast<int>(_rows.size())) return;
        moveEntry(from, to);
        // The moved row stays in view in the dialog's scroll area.
        if (auto *area = qobject_cast<QScrollArea *>(parentWidget() ? parentWidget()->parentWidget() : nullptr)) {
            // The list's parent is the scroll area's viewport and the viewport's parent is the
            // area, hence the two steps up.
            area->ensureWidgetVisible(_rows[to].row, 0, 0);
        }
    }

    // The target counts positions in the finished order. Moving A from 0 to 2 in A B C D first
    // leaves B C D, and inserting at 2 then gives B C A D.
    void moveEntry(int from, int to) {
        if (to == from) return;
        const Row moved = _rows[from];
        _rows.erase(_rows.begin() + from);
        _rows.insert(_rows.begin() + to, moved);
        place();
        // Tab follows the rows as shown.
        for (size_t i = 1; i < _rows.size(); ++i) QWidget::setTabOrder(_rows[i - 1].handle, _rows[i].handle);
    }

    void place() {
        for (size_t i = 0; i < _rows.size(); ++i) {
            _rows[i].row->setGeometry(0, static_cast<int>(i) * kRowHeight, width(), kRowHeight);
        }
    }

    std::vector<Row> _rows;
    QString _dragging;
};

// Wraps the list in a dialog. Nothing is saved from here: the buttons pop the dialog with or
// without a result, and arrangePins acts on it.
class PinArrangeSheet : public QWidget {
public:
    explicit PinArrangeSheet(const QList<WorkspaceApp> &apps, QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("arrangePinnedApps"));
        const auto &t = theme::of(this);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(16);
        auto *title = new QLabel(QStringLiteral("Arrange pinned apps"), this);
        theme::styleLabel(title, t.dialog.title.withColor(t.color(t.colors.onSurface)), theme::textScale(this));
        title->setAccessibleDescription(QStringLiteral("header"));
        column->addWidget(title);
        // Has no parent yet; setWidget below hands it to the scroll area.
        _list = new PinArrangeList(apps, nullptr);
        auto *scroll = new QScrollArea(this);
        scroll->setFocusPolicy(Qt::NoFocus); // the handles are the Tab stops
        scroll->setFrameShape(QFrame::NoFrame);
        // The list takes the width of the viewport, while its fixed height stays and scrolls when
        // it is greater than the area.
        scroll->setWidgetResizable(true);
        scroll->setWidget(_list);
        scroll->setFixedSize(420, listHeight(static_cast<int>(apps.size())));
        column->addWidget(scroll, 0, Qt::AlignHCenter);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
        auto *save = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), this);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            // Popped without a value, so arrangePins gets an empty optional and leaves the pins
            // alone.
            if (auto *navigator = Navigator::of(this)) navigator->pop();
        });
        connect(save, &QAbstractButton::clicked, this, [this] {
            // The result is the order as shown at this moment, dragged or not.
            if (auto *navigator = Navigator::of(this)) navigator->pop(_list->ids());
        });
    }

    // One entry needs 64 and gets 120, three get 192, and seven would need 448 but get 400 and
    // scroll. arrangePins uses the same function, so the dialog and its list agree on the height.
    static int listHeight(int entries) { return std::clamp(PinArrangeList::kRowHeight * entries, 120, 400); }

private:
    PinArrangeList *_list;
};

} // namespace

// ---------------------------------------------------------------- tables

namespace app_hub {

char32_t workspaceAppIcon(const QString &id) {
    const auto app = find(id);
    // An unknown id and an entry without a glyph both get the general icon.
    return app && app->glyph ? app->glyph : icons::kApps;
}

// The first match wins, so a listed id keeps its own colour whatever its section: "leave" would be
// teal even in the kMyWork section. What matches nothing gets the blue at the end.
QColor workspaceAppAccent(const WorkspaceApp &app) {
    static const QStringList teal{"calendar", "leave", "contacts", "shifts"};
    static const QStringList amber{"files", "saved", "discussions", "learning"};
    if (app.id == QLatin1String("projects")) return QColor::fromRgba(0xFF6565A8);
    if (teal.contains(app.id)) return QColor::fromRgba(0xFF28867B);
    if (amber.contains(app.id)) return QColor::fromRgba(theme::kAmber);
    if (app.section == QLatin1String(kMyWork)) return QColor::fromRgba(theme::kBrand);
    return QColor::fromRgba(0xFF3268C6);
}

QStringList categories(bool desktop) {
    // The desktop layout has no section tabs, so a category chosen in the other layout may be
    // absent here; rebuild then falls back to the first one.
    if (desktop) return {QString::fromUtf8(kAllApps), QString::fromUtf8(kPinned)};
    return {QString::fromUtf8(kAllApps), QString::fromUtf8(kPinned), QString::fromUtf8(kCollaborate),
            QString::fromUtf8(kMyWork)};
}

// Applied to the available applications and to the pins alike, so both follow the same rule. The
// order of the input is kept, which for pins is the order the user gave them.
QList<WorkspaceApp> forLayout(const QList<WorkspaceApp> &apps, bool desktop) {
    QList<WorkspaceApp> kept;
    for (const WorkspaceApp &app : apps) {
        if (app.desktopOnly && !desktop) continue;
        if (desktop && app.section == QLatin1String(kCollaborate)) continue;
        kept << app;
    }
    return kept;
}

int gridColumns(qreal width, qreal textScale, bool desktop) {
    if (desktop) {
        const qreal scale = std::clamp(textScale, 1.0, 2.0);
        // A width of 1000 gives 5 columns at scale 1 and 3 at scale 1.5. A width of 150 would give
        // 0 and is raised to 1; 2400 would give 12 and is cut to 10.
        return std::clamp(static_cast<int>(std::floor(width / (200 * scale))), 1, 10);
    }
    // The second test holds for scales above 1.5. A width of 360 gives two columns at scale 1 but
    // one at 1.6, where 14 * 1.6 = 22.4.
    return width < 300 || 14 * textScale > 21 ? 1 : 2;
}

} // namespace app_hub

// ---------------------------------------------------------------- the launcher

WorkspaceAppHub::WorkspaceAppHub(Session &session, OpenApp open, QWidget *parent)
    : QWidget(parent), _open(std::move(open)), _hub(new AppHub(session, this)) {
    setObjectName(QStringLiteral("workspaceAppHub"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    _title = new QLabel(QStringLiteral("Applications"), this);
    _title->setAccessibleDescription(QStringLiteral("header"));
    header->addWidget(_title, 1);
    _arrange = new IconButton(icons::kArrange, QStringLiteral("Arrange pinned apps"), this);
    connect(_arrange, &QAbstractButton::clicked, this, [this] { async::spawn(arrangePins()); });
    header->addWidget(_arrange);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh application access"), this);
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_hub->refresh()); });
    header->addWidget(_refresh);
    column->addLayout(header);
    column->addSpacing(8);

    _clear = new IconButton(icons::kClose, QStringLiteral("Clear app search"));
    _search = new OrvelInput({.label = QStringLiteral("Search apps"),
                              .hint = QStringLiteral("Search apps"),
                              .showLabel = false,
                              .showCounter = false,
                              .prefixIcon = icons::kSearch,
                              .suffix = _clear,
                              .onChanged = [this](const QString &) { rebuild(); }},
                             this);
    _search->setObjectName(QStringLiteral("appSearch"));
    connect(_clear, &QAbstractButton::clicked, this, [this] { _search->setText(QString()); });
    column->addWidget(_search);
    column->addSpacing(12);

    auto *tabScroll = new QScrollArea(this);
    tabScroll->setFocusPolicy(Qt::NoFocus); // the tabs are the Tab stops
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFixedHeight(44);
    _tabRow = new QWidget;
    auto *tabs = new QHBoxLayout(_tabRow);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    // The stretch stays last and pushes the tabs to the left; rebuildTabs inserts them in front of
    // it.
    tabs->addStretch(1);
    tabScroll->setWidget(_tabRow);
    // The page shows through: setWidget turns the background filling on.
    _tabRow->setAutoFillBackground(false);
    tabScroll->viewport()->setAutoFillBackground(false);
    column->addWidget(tabScroll);
    column->addSpacing(16);

    _notice = new Notice(QString(), {}, QMargins(0, 0, 0, 8), this);
    column->addWidget(_notice);
    _progress = busyLine(this);
    _progress->hide();
    column->addWidget(_progress);

    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body);
    // The function reads scale and layout at each call, so the grid measures with the present
    // values and not with those at construction.
    _grid = new AppGrid(
        [this](int width) { return app_hub::gridColumns(width, theme::textScale(this), _desktop); }, this);
    _body->addWidget(_grid);

    connect(_hub, &Notifier::changed, this, &WorkspaceAppHub::rebuild);
    // Until here rebuild and resizeEvent return at once, because a palette change or a resize
    // during construction would otherwise reach widgets that do not exist yet.
    _built = true;
    rebuild();
}

// The hub is a child, deleted after this body by the base destructor; dispose comes before that.
WorkspaceAppHub::~WorkspaceAppHub() { _hub->dispose(); }

QStringList WorkspaceAppHub::categories() const { return app_hub::categories(_desktop); }

void WorkspaceAppHub::selectCategory(const QString &category) {
    // A category the present layout lacks is ignored, and choosing the current one again causes no
    // rebuild.
    if (!categories().contains(category) || category == _category) return;
    _category = category;
    rebuild();
}

QAbstractButton *WorkspaceAppHub::tile(const QString &id) const {
    QAbstractButton *found = _tiles.value(id);
    // A cached tile that is filtered out is hidden, and counts as absent. The test is made
    // relative to the launcher, so it also works while the launcher itself is not on screen.
    return found && found->isVisibleTo(const_cast<WorkspaceAppHub *>(this)) ? found : nullptr;
}

QAbstractButton *WorkspaceAppHub::star(const QString &id) const {
    // The cast holds because rebuild, which fills _tiles, puts only AppTile objects into it.
    auto *found = static_cast<AppTile *>(tile(id));
    return found ? found->star() : nullptr;
}

QAbstractButton *WorkspaceAppHub::arrangeButton() const { return _arrange->isVisibleTo(this) ? _arrange : nullptr; }
QAbstractButton *WorkspaceAppHub::refreshButton() const { return _refresh; }
QAbstractButton *WorkspaceAppHub::clearSearchButton() const { return _clear->isVisibleTo(this) ? _clear : nullptr; }
QAbstractButton *WorkspaceAppHub::tab(const QString &category) const { return _tabs.value(category); }
EmptyState *WorkspaceAppHub::emptyState() const { return _empty; }

// With the same set of categories the buttons are kept and only their checked state changes. A
// click on a tab arrives here while its own signal is still being handled, and keeping the button
// also keeps its focus.
void WorkspaceAppHub::rebuildTabs(const QStringList &categories) {
    if (_tabs.keys().size() == categories.size() && std::all_of(categories.begin(), categories.end(), [this](const QString &c) {
            return _tabs.contains(c);
        })) {
        for (auto it = _tabs.begin(); it != _tabs.end(); ++it) static_cast<QAbstractButton *>(it.value())->setChecked(it.key() == _category);
        return;
    }
    // Deleted buttons leave the row's layout by themselves. Only the stretch remains, so the new
    // ones can be inserted from position 0.
    qDeleteAll(_tabs);
    _tabs.clear();
    auto *row = static_cast<QHBoxLayout *>(_tabRow->layout());
    int index = 0;
    for (const QString &category : categories) {
        auto *button = new CategoryTab(category, _tabRow);
        button->setChecked(category == _category);
        connect(button, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
        row->insertWidget(index++, button);
        _tabs.insert(category, button);
    }
}

// Brings the whole launcher in line with the hub, the category, the search and the layout. It may
// be called at any time and as often as needed, since tabs, tiles and the empty state are reused
// where they still fit.
void WorkspaceAppHub::rebuild() {
    if (!_built) return;
    _desktop = theme::desktopLayout(this);
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    theme::styleLabel(_title, t.text.titleMedium.withSize(16).withWeight(600).withColor(t.color(t.colors.onSurface)), scale);

    // 1. Tabs; a category the layout does not have falls back to all applications.
    const QStringList tabs = categories();
    if (!tabs.contains(_category)) _category = QString::fromUtf8(app_hub::kAllApps);
    rebuildTabs(tabs);

    // 2. What the layout offers.
    const QList<WorkspaceApp> offered = app_hub::forLayout(_hub->available(), _desktop);
    const QList<WorkspaceApp> pinned = app_hub::forLayout(_hub->pinned(), _desktop);

    // 3. What the grid shows.
    const bool pinnedView = _category == QLatin1String(app_hub::kPinned);
    const bool sectionView =
        _category == QLatin1String(app_hub::kCollaborate) || _category == QLatin1String(app_hub::kMyWork);
    const QString query = _search->text();
    _shown.clear();
    // The Pinned tab draws on the pins, in their own order, and the other tabs on all that is
    // offered. The search then narrows either, so a query typed on one tab stays in force on the
    // next.
    for (const WorkspaceApp &app : pinnedView ? pinned : offered) {
        if (sectionView && app.section != _category) continue;
        if (!app.matches(query)) continue;
        _shown << app;
    }

    // 4. Header, search, notice and progress.
    _arrange->setVisible(pinned.size() >= 2);
    _arrange->setEnabled(!_hub->saving());
    _refresh->setEnabled(!_hub->refreshing());
    _clear->setVisible(!query.isEmpty());
    _notice->setMessage(_hub->error());
    _progress->setVisible(_hub->refreshing());

    if (_shown.isEmpty()) {
        // The hint about the star fits only when there are no pins at all in this layout. With a
        // query typed, the pins may merely fail to match, so the general text is used.
        if (pinnedView && query.isEmpty()) {
            showEmpty(QStringLiteral("No pinned apps yet"), QStringLiteral("Pin your frequently used apps with the star button."),
                      false);
        } else {
            showEmpty(QStringLiteral("No apps match this view"),
                      QStringLiteral("Try another search or choose a different category."), !query.isEmpty());
        }
    } else if (_empty) {
        _empty->hide();
        // Hiding takes it out of the layout at once, while the deletion waits for the event loop,
        // in case one of its own signals is being handled.
        _empty->deleteLater();
        _empty = nullptr;
        _emptyKey.clear();
    }

    // 5. The grid; tiles are kept per application and layout.
    QList<AppTile *> tiles;
    QSet<QString> shownIds;
    for (const WorkspaceApp &app : _shown) {
        auto *existing = static_cast<AppTile *>(_tiles.value(app.id));
        // A tile cannot change its layout, so one made for the other layout is replaced. This is
        // checked only for tiles about to be shown; a hidden one waits until its turn.
        if (existing && existing->desktop() != _desktop) {
            delete existing;
            existing = nullptr;
        }
        if (!existing) {
            existing = new AppTile(app, _desktop, _grid);
            // The click handlers outlive this pass, so they capture a copy of the id and not the
            // loop's reference into _shown.
            const QString id = app.id;
            connect(existing, &QAbstractButton::clicked, this, [this, id] { openTile(id); });
            connect(existing->star(), &QAbstractButton::clicked, this, [this, id] { async::spawn(_hub->toggle(id)); });
            _tiles.insert(app.id, existing);
        }
        existing->setPinned(_hub->pins().contains(app.id), _hub->saving(), app.title);
        tiles << existing;
        shownIds.insert(app.id);
    }
    for (auto it = _tiles.begin(); it != _tiles.end(); ++it) {
        // Hidden tiles stay in the cache, so typing and deleting a query brings back the same
        // widgets.
        if (!shownIds.contains(it.key())) it.value()->hide();
    }
    // Remembered so that resizeEvent can tell whether the count has changed. A grid that has no
    // width yet is judged by the launcher's width.
    _columns = app_hub::gridColumns(_grid->width() > 0 ? _grid->width() : width(), scale, _desktop);
    static_cast<AppGrid *>(_grid)->setTiles(tiles, _desktop);
    _grid->setVisible(!tiles.isEmpty());
}

void WorkspaceAppHub::showEmpty(const QString &title, const QString &message, bool search) {
    // The message is left out of the key because each title comes with one message. While the key
    // stays the same, for example during further typing, the existing widget is kept.
    const QString key = title + QLatin1Char('\n') + (search ? QStringLiteral("search") : QString());
    if (_empty && key == _emptyKey) return;
    if (_empty) {
        _empty->hide();
        _empty->deleteLater();
    }
    _empty = new EmptyState(title, message, icons::kApps, search, nullptr, this);
    _empty->setObjectName(QStringLiteral("appHubEmpty"));
    _emptyKey = key;
    // Position 0 puts it above the grid, which is hidden while there are no tiles.
    _body->insertWidget(0, _empty);
    _empty->show();
}

// Looks the application up again at the time of the click; if it is no longer available, the click
// does nothing.
void WorkspaceAppHub::openTile(const QString &id) {
    // Access may have changed since the tile was drawn.
    for (const WorkspaceApp &app : _hub->available()) {
        if (app.id == id) {
            if (_open) _open(app);
            return;
        }
    }
}

QCoro::Task<> WorkspaceAppHub::arrangePins() {
    QPointer<WorkspaceAppHub> self(this);
    // The pins are read only after this wait, and the launcher may be gone by then.
    co_await _hub->ready();
    if (!self) co_return;
    const QList<WorkspaceApp> list = app_hub::forLayout(self->_hub->pinned(), self->_desktop);
    QSet<QString> shown;
    for (const WorkspaceApp &app : list) shown.insert(app.id);
    // The 140 is added for what surrounds the list, so three entries give 192 + 140 = 332. The
    // width is the list's 420 plus the sheet's side margins of 24 each.
    const int height = PinArrangeSheet::listHeight(static_cast<int>(list.size())) + 140;
    auto dialog = navigation::showOrvelModal<QStringList>(
        self, [list] { return new PinArrangeSheet(list); }, {.width = 420 + 48, .height = height});
    const std::optional<QStringList> arranged = co_await std::move(dialog);
    // An empty result means the dialog closed without Save, and the pins stay as they are.
    if (!self || !arranged) co_return;
    // Pins this layout does not show keep their order behind the arranged ones.
    QStringList pins = *arranged;
    // With pins a, x, b, c, of which x is not shown here, an arranged order of c, a, b is saved as
    // c, a, b, x. Without this step, saving would unpin x.
    for (const QString &id : self->_hub->pins()) {
        if (!shown.contains(id)) pins << id;
    }
    co_await self->_hub->setPins(pins);
}

void WorkspaceAppHub::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!_built) return;
    const bool desktop = theme::desktopLayout(this);
    const int columns = app_hub::gridColumns(_grid->width(), theme::textScale(this), desktop);
    // A plain change of width is left to AppGrid, which places its tiles again by itself. At scale
    // 1 on desktop, a grid going from 1000 to 1100 keeps 5 columns and needs no rebuild, while
    // 1200 gives 6 and does.
    if (desktop != _desktop || columns != _columns) rebuild();
}

void WorkspaceAppHub::changeEvent(QEvent *event) {
    // The title and the star colours are set from the theme in rebuild, so a new palette has to
    // pass through it.
    if (event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}
