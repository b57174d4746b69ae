#pragma once
// The picture at the top of the sign-in approval: a laptop and, in front of it, a phone tilted
// slightly, with a round badge on the phone and a mark in the corner. Decorative: hidden from
// assistive technology, and it scales down to fit its width.

#include <QWidget>
#include <optional>

class DeviceIllustration : public QWidget {
    Q_OBJECT
public:
    explicit DeviceIllustration(QWidget *parent = nullptr);

    // The result's mark for the badge and the corner; none: a check mark and a link mark.
    void setStatusMark(std::optional<char32_t> mark);
    std::optional<char32_t> statusMark() const { return _mark; }
    // 104 px high when compact, else 140.
    void setCompact(bool compact);
    bool compact() const { return _compact; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<char32_t> _mark;
    bool _compact = false;
};
