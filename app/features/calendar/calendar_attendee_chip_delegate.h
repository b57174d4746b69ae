#pragma once
// Paints the event editor's attendee chips: a rounded outline with the attendee's name and, on a
// chip that may be removed while the list is enabled (the form is editable), a remove mark at its
// right. The editor removes the attendee when the mark is clicked (removeRect tells where it is).

#include <QStyledItemDelegate>

class CalendarAttendeeChipDelegate : public QStyledItemDelegate {
public:
    // A chip's row holds true here when its attendee may be removed (one added in this editor).
    static constexpr int kRemovableRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The remove mark of a chip placed at `chip`.
    static QRect removeRect(const QRect &chip);
    // Whether the chip of the index shows its remove mark in the view.
    static bool showsRemove(const QModelIndex &index, const QWidget *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
