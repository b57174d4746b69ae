#pragma once
// A painted widget whose items (a day's event blocks, a chart's bars) are children for assistive
// technology. Each item is named by a key and found again by it at every question, so a reload or
// a scroll that moved it is answered as the widget is now. Children are registered once per key
// and forgotten whenever the widget says its items changed, or goes away.
//
//     class BarsAccessible : public AccessibleCanvas {
//     public:
//         explicit BarsAccessible(Bars *bars) : AccessibleCanvas(bars, QAccessible::List, &Bars::changed) {}
//     protected:
//         QStringList keys() const override;                 // the items, in reading order
//         QString keyAt(QPoint local) const override;        // the item under a point, or ""
//         QString focusedKey() const override;               // the item with the keyboard focus, or ""
//         QAccessibleInterface *makeChild(const QString &key) const override;  // an AccessibleCanvasItem
//     };

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// One item of a painted widget. Subclasses answer validity, texts, rectangle, role, state and
// actions by looking the key up in the widget.
class AccessibleCanvasItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleCanvasItem(QWidget *canvas, QString key);

    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    QWidget *canvas() const { return _canvas.data(); }
    const QString &key() const { return _key; }

private:
    QPointer<QWidget> _canvas;
    QString _key;
};

// The painted widget, with one child per item.
class AccessibleCanvas : public QAccessibleWidget {
public:
    // `changed` is the widget's signal that its items were placed again.
    template <typename Widget, typename Signal>
    AccessibleCanvas(Widget *canvas, QAccessible::Role role, Signal changed) : QAccessibleWidget(canvas, role) {
        QWidget *widget = canvas;
        QObject::connect(canvas, changed, canvas, [widget] { forget(widget); });
        QObject::connect(canvas, &QObject::destroyed, [widget] { forget(widget); });
    }

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

protected:
    virtual QStringList keys() const = 0;
    virtual QString keyAt(QPoint local) const = 0;
    virtual QString focusedKey() const = 0;
    virtual QAccessibleInterface *makeChild(const QString &key) const = 0;

private:
    // The child of a key: the one registered for it while it lives, else a new one.
    QAccessibleInterface *childFor(const QString &key) const;
    static void forget(const QWidget *canvas);
};
