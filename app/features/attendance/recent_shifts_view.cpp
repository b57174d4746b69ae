#include "features/attendance/recent_shifts_view.h"

#include "features/attendance/recent_shift_delegate.h"

RecentShiftsView::RecentShiftsView(QWidget *parent) : QListView(parent) {
    setObjectName(QStringLiteral("recentShifts"));
    setAccessibleName(QStringLiteral("Recent shifts"));
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RecentShiftDelegate(this));
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Rows differ by the late and notes lines; measuring them reads two roles, no text.
    setUniformItemSizes(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}
