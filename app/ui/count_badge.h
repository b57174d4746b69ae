#pragma once
// The small red count over an icon (rail entries, tabs, account rows). Counts show up to 99 and as
// "99+" from 100; a count of 0 or less shows nothing at all.

#include <QWidget>
#include <cstdint>

namespace count_badge {

// The badge text of a count: empty at 0 or below, the count up to 99, "99+" from 100.
QString text(int64_t count);

} // namespace count_badge

class CountBadge : public QWidget {
    Q_OBJECT
public:
    explicit CountBadge(QWidget *parent = nullptr);

    void setCount(int64_t count);
    int64_t count() const { return _count; }
    QString text() const { return count_badge::text(_count); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont badgeFont() const;
    int64_t _count = 0;
};
