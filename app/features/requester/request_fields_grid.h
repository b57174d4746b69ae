#pragma once
// The fields of a request form in reading order, 24 apart: two columns of (width − 24) / 2 when the
// grid is 680 or more wide, else one child per row at the whole width. Its height follows its width.

#include <QList>
#include <QWidget>

namespace request_fields_grid {
inline constexpr int kTwoColumns = 680;
inline constexpr int kGap = 24;
// The columns at a width.
int columns(int width);
} // namespace request_fields_grid

class RequestFieldsGrid : public QWidget {
    Q_OBJECT
public:
    explicit RequestFieldsGrid(const QList<QWidget *> &children, QWidget *parent = nullptr);
};
