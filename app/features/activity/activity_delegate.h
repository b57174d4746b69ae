#pragma once
// Paints one notification of the Activity list as a card: tinted while unread, with its icon tile,
// title (bold while unread), body (at most three lines), time and, while unread, a "Mark read"
// button. Everything is read from the theme in force when the row is painted, so a theme switch
// shows on the next paint.
//
// The card's geometry is computed in one place (rowLayout) for painting, sizing and the list's hit
// tests. The wrapped lines are cached per text, column width and fonts, so a theme or text scale
// that changes the fonts never reuses lines made for the old ones.

#include <QFont>
#include <QHash>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

class ActivityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where the parts of one card go, in the view's viewport coordinates.
    struct RowLayout {
        QRect card;     // the card, without the gap below it
        QRect tile;     // the 40 x 40 icon tile
        QRect title;
        QRect body;     // empty when there is no body
        QRect time;     // empty when the time does not parse
        QRect markRead; // empty when the row is read
        QFont titleFont;
        QFont bodyFont;
        QFont timeFont;
        QStringList titleLines;
        QStringList bodyLines;
        int height = 0; // the row's height, with the gap below the card
    };

    explicit ActivityDelegate(QObject *parent = nullptr);

    RowLayout rowLayout(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Rows open on a tap only while this holds (not while one opens or a marking runs).
    void setOpenEnabled(bool enabled) { _openEnabled = enabled; }
    bool openEnabled() const { return _openEnabled; }
    // The "Mark read" buttons work only while this holds (not while a marking runs).
    void setMarkReadEnabled(bool enabled) { _markReadEnabled = enabled; }
    bool markReadEnabled() const { return _markReadEnabled; }
    // The row whose "Mark read" button the pointer is over (pressed: held down on it).
    void setHoveredButton(const QPersistentModelIndex &index, bool pressed);

    // The gap between two cards.
    static constexpr int kGap = 8;

private:
    // The wrapped lines of the title and the body, cached for one column width and font set.
    struct Lines {
        QStringList title;
        QStringList body;
    };
    const Lines &lines(const QString &title, const QString &body, int width, const QFont &titleFont,
                       const QFont &bodyFont) const;

    bool _openEnabled = true;
    bool _markReadEnabled = true;
    QPersistentModelIndex _hoveredButton;
    bool _buttonPressed = false;
    // The lines made for one column width and font set, by title and body.
    struct LineSet {
        int width = 0;
        QFont titleFont;
        QFont bodyFont;
        QHash<QString, Lines> lines;
    };
    static constexpr size_t kLineSets = 4;
    mutable std::vector<LineSet> _lines; // the newest set last
};
