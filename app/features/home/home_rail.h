#pragma once
// The dark application rail on the left of the desktop main window: the product mark, the
// scrollable column of pages and rail applications, and the workspace, Me and accounts entries.
// The main window fills it and decides what is selected and counted.

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class CountBadge;
class QVBoxLayout;
class QVariantAnimation;

namespace home_rail {

inline constexpr QRgb kBackground = 0xFF26313F;
inline constexpr QRgb kDivider = 0xFF43505E;
inline constexpr QRgb kUnselected = 0xFFAEB8C5;
inline constexpr int kWidth = 60;

} // namespace home_rail

// One entry: an icon (or a leading view in its place) over a small label, a badge over the icon.
class RailItem : public QAbstractButton {
    Q_OBJECT
public:
    // page: the top-level page the entry selects, -1 for entries that are not pages.
    RailItem(int page, char32_t icon, const QString &label, std::optional<QString> appId, QWidget *leading,
             QWidget *parent = nullptr);

    int page() const { return _page; }
    const std::optional<QString> &appId() const { return _appId; }
    const QString &label() const { return _label; }
    // Read as a button with a selected state (not a check box); the label, also the tooltip, is
    // read once.
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    // The badge shows the count above 0; `spoken` replaces what assistive technology hears of it.
    void setCount(int64_t count, const QString &spoken = {});
    CountBadge *badge() const { return _badge; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeChildren();

    int _page;
    bool _selected = false;
    char32_t _icon;
    QString _label;
    std::optional<QString> _appId;
    QWidget *_leading;
    CountBadge *_badge;
    QVariantAnimation *_tint;
};

// The product mark at the top of the rail.
class RailMark : public QAbstractButton {
    Q_OBJECT
public:
    explicit RailMark(QWidget *parent = nullptr);
    // The 28 px mark with room around it for the focus ring.
    static constexpr int kFocusGap = 3;
    QSize sizeHint() const override { return QSize(28 + 2 * kFocusGap, 28 + 2 * kFocusGap); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap _image;
};

class AppRail : public QWidget {
    Q_OBJECT
public:
    explicit AppRail(QWidget *parent = nullptr);

    RailMark *mark() const { return _mark; }
    // The scroll area around the column; a container, never a Tab stop.
    QWidget *columnArea() const { return _columnArea; }
    // The scrollable column (Activity, Messages, the rail applications) and the fixed entries below
    // the divider (Workspace, Me, Accounts).
    QVBoxLayout *column() const { return _column; }
    QVBoxLayout *bottom() const { return _bottom; }
    // Puts the entries in the Tab order as they stand, top to bottom, one after the other. Entries
    // are made at different times (the rail applications follow the account's profile), so the
    // order they were made in is not the one on the screen; call after entries come or go.
    void orderTabs();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RailMark *_mark;
    QWidget *_columnArea;
    QVBoxLayout *_column;
    QVBoxLayout *_bottom;
};
