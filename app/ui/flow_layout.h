#pragma once
// A layout that places its items left to right at their preferred sizes and starts a new line where
// the next one would not fit, so that a narrow window neither cuts an item off nor lays two over
// each other. Items are centred in the height of their line; hidden items take no room. Its height
// follows its width (heightForWidth), so the layout that holds it gives it the lines it needs.

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
    struct Options {
        int gap = 6;     // between two items of a line
        int lineGap = 6; // between two lines
        // The preferred size is every item on one line (a toolbar that would rather not wrap);
        // otherwise the widest item (a wrap of chips that takes the width it is given).
        bool preferOneLine = false;
    };
    explicit FlowLayout(QWidget *parent, Options options);
    explicit FlowLayout(QWidget *parent) : FlowLayout(parent, Options{}) {}
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The height the items need in the rectangle's width; places them when apply is set.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    Options _options;
};
