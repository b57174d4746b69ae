#pragma once
// Modal sheets, the page bar and breadcrumbs.
//  - navigation::showOrvelModal opens a screen over the window (a centred dialog of fixed size on
//    the desktop, full window on the phone layout) and completes with the value it closes with.
//    The content closes it by popping its navigator (Navigator::of(widget)->pop(value)); Escape
//    and the page bar's "Close" do the same. While the sheet is busy it refuses to close.
//  - navigation::orvelPageBar makes the top bar of a screen: breadcrumbs on the desktop, a
//    "Close" button inside a modal sheet, a back button on the phone layout.

#include "ui/navigator.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;

class ModalSheet;

namespace navigation {

struct ModalOptions {
    int width = 800;
    int height = 740;
};

// The size of a desktop modal for a window: the height grows with the text scale and stays within
// the window less 48 px (never below 0); the width is as requested, limited to the window less 48.
QSize modalSize(QSize window, qreal textScale, int width, int height);

// Opens the content the builder makes as the application's modal and completes with the value it
// closes with (empty when closed without one).
QCoro::Task<std::any> showOrvelModalAny(QWidget *context, const std::function<QWidget *()> &builder,
                                        ModalOptions options = {});

} // namespace navigation

// One entry of a breadcrumb trail; an entry without action is drawn disabled.
struct OrvelBreadcrumb {
    QString label = {};
    std::function<void()> onPressed = {};

    // An entry that returns the context's navigator to the page that holds the context now; it does
    // nothing once that page is gone. Without a page around the context the entry has no action.
    static OrvelBreadcrumb toRoute(const QWidget *context, const QString &label);
};

// The trail and the current title of a desktop page bar; screens do not build it themselves.
class OrvelBreadcrumbs : public QWidget {
    Q_OBJECT
public:
    OrvelBreadcrumbs(const QList<OrvelBreadcrumb> &ancestors, QWidget *title, QWidget *parent = nullptr);
    const QList<OrvelBreadcrumb> &ancestors() const { return _ancestors; }

private:
    QList<OrvelBreadcrumb> _ancestors;
};

class ModalSheet : public QDialog {
    Q_OBJECT
public:
    // The sheet that holds the context, or null.
    static ModalSheet *of(const QWidget *context);

    // While busy (a write runs) the sheet refuses every close: Escape, "Close", popping its root.
    void setBusy(bool busy) { _busy = busy; }
    bool busy() const { return _busy; }
    Navigator *navigator() const { return _navigator; }
    QCoro::Task<std::any> result() const { return _result.future(); }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend QCoro::Task<std::any> navigation::showOrvelModalAny(QWidget *, const std::function<QWidget *()> &,
                                                               navigation::ModalOptions);
    ModalSheet(QWidget *window, QWidget *content, bool desktop);
    bool finish(std::any value);

    Navigator *_navigator;
    async::Completer<std::any> _result;
    QPointer<QWidget> _window;
    bool _desktop;
    bool _busy = false;
    bool _finished = false;
};

namespace navigation {

template <typename T>
QCoro::Task<std::optional<T>> showOrvelModal(QWidget *context, const std::function<QWidget *()> &builder,
                                             ModalOptions options = {}) {
    return [](QCoro::Task<std::any> task) -> QCoro::Task<std::optional<T>> {
        std::any value = co_await std::move(task);
        if (auto *typed = std::any_cast<T>(&value)) co_return *typed;
        co_return std::nullopt;
    }(showOrvelModalAny(context, builder, options));
}

// Whether the context lies inside a modal sheet.
bool insideModal(const QWidget *context);

struct PageBarOptions {
    QList<QWidget *> actions = {};
    QList<OrvelBreadcrumb> ancestors = {};
    QWidget *leading = nullptr;
    bool tabRoot = false; // the screen is the root page of an application or tab
};

} // namespace navigation

// The top bar of a screen. It settles its form (modal, desktop, phone) when shown and whenever
// its navigator or application scope changes.
class PageBar : public QWidget {
    Q_OBJECT
public:
    enum class Form { Modal, Desktop, Phone };

    PageBar(QWidget *title, navigation::PageBarOptions options, QWidget *parent = nullptr);

    Form form() const { return _form; }
    QWidget *title() const { return _title; }
    // The leading control shown (given, or the back button), or null.
    QWidget *leadingControl() const { return _leadingShown; }
    void refresh();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Leading { None, Given, Pop, BackToApp };
    void rebuild(Form form, Leading leading);
    void resubscribe();

    QWidget *_title;
    navigation::PageBarOptions _options;
    Form _form = Form::Desktop;
    Leading _leading = Leading::None;
    bool _built = false;
    QHBoxLayout *_row;
    QPointer<QWidget> _leadingShown;
    QPointer<QWidget> _breadcrumbs;
    QPointer<QWidget> _closeButton;
    std::vector<QMetaObject::Connection> _connections;
};

namespace navigation {
PageBar *orvelPageBar(QWidget *context, QWidget *title, PageBarOptions options = {});
PageBar *orvelPageBar(QWidget *context, const QString &title, PageBarOptions options = {});
} // namespace navigation
