/*
 * Marks widgets with dynamic properties and answers Qt's requests for accessible interfaces from
 * those marks. Setting a mark is followed by reread, which sees that the factory is installed and
 * drops an interface of the wrong class; the factory then picks the class by the marks. The
 * selected state is held in a property on the button, written by setSelected and read back by the
 * button's interface at each question.
 */
#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr auto kHidden = "orvelAccessibleHidden";
constexpr auto kSelectable = "orvelAccessibleSelectable";
constexpr auto kSelected = "orvelAccessibleSelected";

// A decorative widget: nothing to read, nothing inside it to reach.
class HiddenInterface : public QAccessibleWidget {
public:
    explicit HiddenInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        // Starts from an empty state, not the base class's, so that no focusable or similar flag
        // of the widget comes through.
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override { return {}; }
};

// A button read as a button whose selected state marks the current choice.
class SelectableButtonInterface : public QAccessibleWidget {
public:
    explicit SelectableButtonInterface(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = accessibility::selected(button());
        // Pressed means held down at this moment; the lasting choice is told by selected.
        state.pressed = button()->isDown();
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: {
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        // Only what was set as the description: the tooltip repeats the visible label.
        case QAccessible::Description: return button()->accessibleDescription();
        default: return QAccessibleWidget::text(kind);
        }
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Put first so that it is the leading action. A disabled button does not offer it, and
        // doAction checks again because the button may have been disabled since the names were
        // read.
        if (button()->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // animateClick returns at once and releases the button a moment later, so the caller does
        // not wait for what the click sets off.
        if (button()->isEnabled()) button()->animateClick();
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *factory(const QString &, QObject *object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Tested first, so a widget with both marks is read as hidden. Returning null below leaves the
    // object to other factories and Qt's defaults.
    if (widget->property(kHidden).toBool()) return new HiddenInterface(widget);
    if (widget->property(kSelectable).toBool()) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) return new SelectableButtonInterface(button);
    }
    return nullptr;
}

// Installs the factory once, and drops an interface made for the widget before it was marked
// (setting a name in a constructor already makes one), so the next request uses the factory.
void reread(QWidget *widget) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // The mark is already set here, so when no interface exists yet the query makes one through
    // the factory, and it is kept.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget)) {
        if (!dynamic_cast<HiddenInterface *>(existing) && !dynamic_cast<SelectableButtonInterface *>(existing)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        }
    }
}

} // namespace

namespace accessibility {

void hide(QWidget *widget) {
    if (!widget || hidden(widget)) return;
    widget->setProperty(kHidden, true);
    reread(widget);
}

bool hidden(const QWidget *widget) { return widget && widget->property(kHidden).toBool(); }

void selectableButton(QAbstractButton *button) {
    if (!button || button->property(kSelectable).toBool()) return;
    button->setProperty(kSelectable, true);
    reread(button);
}

void setSelected(QAbstractButton *button, bool selected) {
    // An unset property reads as false, so a first call with false writes nothing and sends no
    // event.
    if (!button || accessibility::selected(button) == selected) return;
    button->setProperty(kSelected, selected);
    QAccessible::State changed;
    // In this event the flag names what changed, not its new value, so it is true for deselecting
    // too. The property is written beforehand because listeners read the value from state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

bool selected(const QAbstractButton *button) { return button && button->property(kSelected).toBool(); }

} // namespace accessibility
