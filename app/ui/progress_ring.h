#pragma once
// The small indeterminate progress ring: an arc turning in the primary colour while shown.

#include <QColor>
#include <QWidget>
#include <optional>

class QTimer;

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(qreal size = 24, qreal stroke = 2, QWidget *parent = nullptr);

    void setColor(std::optional<QColor> color) { _color = color; update(); }
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal _stroke;
    std::optional<QColor> _color;
    QTimer *_timer;
    int _angle = 0;
};
