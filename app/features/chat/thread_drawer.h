#pragma once
// The reply thread beside a conversation: a column at the right edge of the main pane holding a
// thread pane, with a rule on its left edge. Wide panes (760 px and more) give it their right part
// and narrow themselves; narrower panes keep their width and the drawer lies over them, raised.

#include <QWidget>

namespace thread_drawer {

inline constexpr int kWideFrom = 760;
inline constexpr int kMaxWidth = 400;
inline constexpr int kMargin = 16;

struct Geometry {
    int drawerWidth = 0; // the width less 16, within 0 to 400
    bool wide = false;   // the drawer stands beside the pane
};

Geometry geometry(int width);

} // namespace thread_drawer

class ThreadDrawer : public QWidget {
    Q_OBJECT
public:
    explicit ThreadDrawer(QWidget *parent = nullptr);

    // The thread pane it holds (owned), or null.
    QWidget *content() const { return _content; }
    void setContent(QWidget *content);
    // Beside the pane (flat) or over it (raised, with a shadow).
    void setRaised(bool raised);
    bool raised() const { return _raised; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_content = nullptr;
    bool _raised = false;
};
