#pragma once
// A list or table view on which Enter (or Return) on the current row does what a click does:
// the rows of the portfolio open their initiative or project from the keyboard.

#include <QKeyEvent>
#include <QModelIndex>
#include <functional>

template <class View> class EnterActivatedView : public View {
public:
    using View::View;
    std::function<void(const QModelIndex &)> onActivated;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && View::currentIndex().isValid()) {
            if (onActivated) onActivated(View::currentIndex());
            return;
        }
        View::keyPressEvent(event);
    }
};
