#pragma once
// Paints the rows of the mail list (MailListModel): day labels, message rows and the messages of an
// expanded conversation (indented by 28 px), the conversation's loading row, "Load more", and the
// rows of the drafts and outbox views. No widget exists per row: the hovered row's buttons
// (archive, trash, the check box in place of the avatar) are painted too, and hit-tested here.
//
// Every text a server sent (names, subjects, snippets, folder names) is painted as plain text in a
// bidi isolate and cut to its own column, so no text reaches into the date or the buttons.

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class MailMessageTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The parts of a row that act on a click.
    // Menu: an outbox entry's "Outbox actions"; MoveToDrafts: a device-queued message's button.
    enum class Part { None, Row, Thread, Select, Archive, Trash, Star, Discard, LoadMore, Menu, MoveToDrafts };

    explicit MailMessageTile(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a part of the row is, in the option's coordinates; empty when the row has none now.
    QRect partRect(const QStyleOptionViewItem &option, const QModelIndex &index, Part part) const;
    Part hitTest(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const;

    // The row under the pointer: its buttons and check box show.
    void setHovered(const QPersistentModelIndex &index) { _hovered = index; }
    const QPersistentModelIndex &hovered() const { return _hovered; }
    // Controls are disabled while a change or a load runs.
    void setBusy(bool busy) { _busy = busy; }
    bool busy() const { return _busy; }
    // The view is loading: "Load more" is disabled.
    void setLoading(bool loading) { _loading = loading; }
    bool loading() const { return _loading; }
    // The selection mode: every row shows its check box.
    void setSelecting(bool selecting) { _selecting = selecting; }
    // Conversations fold (the desktop layout): message rows keep a slot for the toggle.
    void setThreaded(bool threaded) { _threaded = threaded; }

    static constexpr int kNestedIndent = 28;

private:
    bool isHovered(const QModelIndex &index) const { return _hovered.isValid() && _hovered == index; }

    QPersistentModelIndex _hovered;
    bool _busy = false;
    bool _loading = false;
    bool _selecting = false;
    bool _threaded = true;
};
