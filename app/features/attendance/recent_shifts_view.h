#pragma once
// The recent shifts as cards (RecentShiftDelegate) on a list view: pixel scrolling, rows as high
// as their lines, no selection (a shift is read, not picked), and every row reachable by the arrow
// keys with its accessible name, the whole shift in one sentence.

#include <QListView>

class RecentShiftsView : public QListView {
    Q_OBJECT
public:
    explicit RecentShiftsView(QWidget *parent = nullptr);
};
