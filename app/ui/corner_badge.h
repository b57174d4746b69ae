#pragma once
// A badge over the corner of an avatar or icon (or standing alone in a row): a count as
// count_badge::text writes it, a count written in full, or a dot without a label.

#include "ui/count_badge.h"

#include <QWidget>
#include <cstdint>
#include <optional>

class QPainter;
namespace theme {
struct Theme;
}

// The badge's drawing, shared with list rows that paint badges without widgets.
namespace corner_badge {
// How far a badge reaches beyond its child's corner.
inline constexpr int kOverhangX = 8;
inline constexpr int kOverhangY = 5;
// The pill of a label; an empty label is a dot.
QSize pillSize(const QString &label, const theme::Theme &theme);
// Where the pill sits in a badge of the size whose child fills it less the overhang.
QRect pillRect(const QSize &badge, const QSize &pill);
void paintPill(QPainter &painter, const QRect &rect, const QString &label, const theme::Theme &theme);
} // namespace corner_badge

class CornerBadge : public QWidget {
    Q_OBJECT
public:
    // Wraps the child (which it takes) and draws the badge over its top right corner; without a
    // child the badge stands alone and takes only its own size.
    explicit CornerBadge(QWidget *child = nullptr, QWidget *parent = nullptr);

    // The badge with a label; an empty label draws a dot; none hides the badge.
    void setLabel(std::optional<QString> label);
    // The capped count (count_badge::text), hidden at 0.
    void setCount(int64_t count) { setLabel(count > 0 ? std::optional(count_badge::text(count)) : std::nullopt); }
    // The badge's tooltip, also its accessible name (the label when none).
    void setDescription(const QString &description);

    const std::optional<QString> &label() const { return _label; }
    bool badgeShown() const { return _label.has_value(); }
    QWidget *child() const { return _child; }
    // The drawn badge, for its tooltip and accessible name.
    QWidget *badge() const { return _pill; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Pill;
    void place();

    QWidget *_child;
    Pill *pill() const;

    QWidget *_pill;
    std::optional<QString> _label;
    QString _description;
};
