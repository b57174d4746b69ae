/*
 * Builds the frame around pages: a breadcrumb trail, a modal sheet with a page stack of its own,
 * and a page bar that reshapes itself for a phone, a desktop or a sheet. A sheet opens through
 * showOrvelModalAny() and ends once in finish(), reached by popping its last page or closing the
 * window, which completes the task the caller awaits. The bar's refresh() derives its form and
 * leading control from its surroundings and calls rebuild() only when one of them or the palette
 * changed; the title and actions are kept through rebuilds, the bar's own buttons are made anew.
 */
#include "ui/navigation.h"

#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/overlay.h"
#include "ui/scope.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A one-line label cut with an ellipsis when too narrow.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text, QWidget *parent = nullptr) : QLabel(text, parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
    }
    // QLabel's minimum is the width of its text, which would keep the row from shrinking; with
    // zero the label can be narrowed and paintEvent() cuts the text.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

using theme::styleLabel;

} // namespace

// ---------------------------------------------------------------- breadcrumbs

OrvelBreadcrumb OrvelBreadcrumb::toRoute(const QWidget *context, const QString &label) {
    QPointer<Navigator> navigator = Navigator::of(context);
    QPointer<QWidget> page = navigator ? navigator->pageOf(context) : nullptr;
    // Outside a navigator the crumb has no callback, and OrvelBreadcrumbs shows it as a disabled
    // button.
    if (!navigator || !page) return {label, {}};
    return {label, [navigator, page] {
                // The page may be gone or already popped when the crumb is clicked; the click then
                // does nothing.
                if (navigator && page && navigator->contains(page)) navigator->popUntil(page);
            }};
}

OrvelBreadcrumbs::OrvelBreadcrumbs(const QList<OrvelBreadcrumb> &ancestors, QWidget *title, QWidget *parent)
    : QWidget(parent), _ancestors(ancestors) {
    setAccessibleName(QStringLiteral("Breadcrumb navigation"));
    const auto &t = theme::of(parent ? parent : this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const auto &ancestor : ancestors) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, ancestor.label, this);
        button->setObjectName(QStringLiteral("breadcrumb"));
        button->setTextSize(12);
        button->setTextWeight(400);
        button->setForeground(t.muted());
        button->setPadding(QMarginsF(6, 0, 6, 0));
        button->setMinimumButtonSize(QSizeF(24, 30));
        button->setElide(true);
        button->setToolTip(ancestor.label);
        // As wide as its label at most, narrower (with an ellipsis) when the trail runs short of room.
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        button->setEnabled(static_cast<bool>(ancestor.onPressed));
        if (ancestor.onPressed) connect(button, &QAbstractButton::clicked, this, ancestor.onPressed);
        row->addWidget(button, 1);
        auto *chevron = new IconView(icons::kChevronRight, 14, t.muted(), this);
        chevron->setContentsMargins(4, 0, 4, 0);
        chevron->setFixedSize(22, 14);
        row->addWidget(chevron, 0);
    }
    if (auto *label = qobject_cast<QLabel *>(title)) {
        styleLabel(label, t.appBar.title.withSize(14).withWeight(600).withColor(t.color(t.colors.onSurface)));
        label->setAccessibleDescription(QStringLiteral("header"));
    }
    title->setParent(this);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Twice an ancestor's stretch; the ancestors also stop at their own width, which leaves the
    // rest to the title.
    row->addWidget(title, 2);
}

// ---------------------------------------------------------------- modal sheets

namespace navigation {

// Text scale raises the height only, and a margin of 48 is kept in each direction. In a window of
// 1000 by 600, 560 by 500 at scale 1.5 wants 750 high and gets 552, so the size is 560 by 552. A
// window under 48 gives 0.
QSize modalSize(QSize window, qreal textScale, int width, int height) {
    const int limitHeight = qMax(0, window.height() - 48);
    const int limitWidth = qMax(0, window.width() - 48);
    const int scaled = qRound(height * textScale);
    return {qMin(width, limitWidth), qBound(0, scaled, limitHeight)};
}

bool insideModal(const QWidget *context) { return ModalSheet::of(context) != nullptr; }

// Not a coroutine itself: the sheet is open before the caller awaits the returned task.
QCoro::Task<std::any> showOrvelModalAny(QWidget *context, const std::function<QWidget *()> &builder,
                                        ModalOptions options) {
    QWidget *window = context->window();
    const bool desktop = theme::desktopLayout(context);
    auto *sheet = new ModalSheet(window, builder(), desktop);
    if (desktop) {
        sheet->setFixedSize(modalSize(window->size(), theme::textScale(context), options.width, options.height));
    } else {
        sheet->setFixedSize(window->size());
    }
    const QPoint centre = window->mapToGlobal(window->rect().center());
    sheet->move(centre - QPoint(sheet->width() / 2, sheet->height() / 2));
    if (auto *root = Navigator::rootOf(context)) root->addModal(sheet);
    // finish() pops the barrier under the same desktop condition; the two must stay paired.
    if (desktop) OverlayLayer::of(window)->pushBarrier();
    // open() returns at once, unlike exec(), so no nested event loop runs while the sheet is
    // shown.
    sheet->open();
    return sheet->result();
}

} // namespace navigation

ModalSheet::ModalSheet(QWidget *window, QWidget *content, bool desktop)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint), _window(window), _desktop(desktop) {
    setObjectName(QStringLiteral("modalSheet"));
    setWindowModality(Qt::WindowModal);
    // Lets what is behind show through the corners that paintEvent() leaves out of the rounded
    // surface.
    setAttribute(Qt::WA_TranslucentBackground, desktop);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _navigator = new Navigator(content, this);
    layout->addWidget(_navigator);
    // While _busy is set the sheet can be neither popped nor closed: closeEvent() and finish()
    // test the same flag.
    _navigator->setPopGuard([this] { return !_busy; });
    _navigator->setRootPop([this](std::any value) { return finish(std::move(value)); });
}

ModalSheet *ModalSheet::of(const QWidget *context) { return scope::ancestor<ModalSheet>(context, true); }

// QDialog's own reject() would hide the sheet and leave the result unfinished.
void ModalSheet::reject() {
    // Escape: a back request, which pops the sheet's top page or closes the sheet.
    _navigator->pop();
}

void ModalSheet::closeEvent(QCloseEvent *event) {
    if (_finished) {
        event->accept();
        return;
    }
    // finish() hides and deletes the sheet itself, so Qt's own close is refused; the caller
    // receives an empty value.
    event->ignore();
    if (!_busy) finish(std::any());
}

void ModalSheet::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.color(t.colors.surface));
    if (_desktop) {
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    } else {
        painter.drawRect(rect());
    }
}

bool ModalSheet::finish(std::any value) {
    if (_finished) return false;
    if (_busy) return false;
    // Set before the result is completed, so a further close request is refused and the result is
    // completed only once.
    _finished = true;
    if (_desktop && _window) OverlayLayer::of(_window)->popBarrier();
    _result.complete(std::move(value));
    hide();
    // The call can come from the sheet's own navigator, which is still running, so deletion waits
    // for the event loop.
    deleteLater();
    return true;
}

// ---------------------------------------------------------------- page bar

namespace navigation {

PageBar *orvelPageBar(QWidget *context, QWidget *title, PageBarOptions options) {
    return new PageBar(title, std::move(options), context);
}

PageBar *orvelPageBar(QWidget *context, const QString &title, PageBarOptions options) {
    auto *label = new ElidedLabel(title);
    label->setObjectName(QStringLiteral("pageTitle"));
    return orvelPageBar(context, label, std::move(options));
}

} // namespace navigation

PageBar::PageBar(QWidget *title, navigation::PageBarOptions options, QWidget *parent)
    : QWidget(parent), _title(title), _options(std::move(options)) {
    setObjectName(QStringLiteral("pageBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row fills the toolbar's height, so the title and the controls sit on its middle line;
    // the divider below it is painted in the bottom margin.
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _title->setParent(this);
    for (QWidget *action : _options.actions) action->setParent(this);
    if (_options.leading) _options.leading->setParent(this);
    refresh();
}

bool PageBar::event(QEvent *event) {
    // The navigator and the scope are found through the ancestors, so a new place in the tree can
    // mean other ones.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        resubscribe();
        refresh();
    } else if (event->type() == QEvent::PaletteChange) {
        // Colours are fixed in the controls when they are made, so a new palette needs a rebuild
        // even with form and leading control unchanged.
        _built = false;
        refresh();
    }
    return QWidget::event(event);
}

void PageBar::resubscribe() {
    // Each show connects again, so the old connections go first; otherwise refreshes would pile up
    // and a former navigator would still be followed.
    for (const auto &connection : _connections) disconnect(connection);
    _connections.clear();
    if (auto *navigator = Navigator::of(this)) {
        _connections.push_back(connect(navigator, &Navigator::changed, this, &PageBar::refresh));
    }
    if (auto *appScope = AppNavigationScope::maybeOf(this)) {
        _connections.push_back(connect(appScope, &AppNavigationScope::changed, this, &PageBar::refresh));
    }
}

void PageBar::refresh() {
    Form form = Form::Phone;
    if (navigation::insideModal(this)) {
        form = Form::Modal;
    } else if (theme::desktopLayout(this)) {
        form = Form::Desktop;
    }
    Leading leading = Leading::None;
    // A sheet has its close button instead. On the desktop only a given control leads, as the
    // breadcrumbs go back; a phone prefers a given one, then a pop, then the way back to the app.
    if (form != Form::Modal) {
        if (_options.leading) {
            leading = Leading::Given;
        } else if (form == Form::Phone && !_options.tabRoot) {
            auto *navigator = Navigator::of(this);
            if (navigator && navigator->canPop()) {
                leading = Leading::Pop; // the implied back button
            } else if (AppNavigationScope::maybeOf(this)) {
                leading = Leading::BackToApp;
            }
        }
    }
    // Skips the work when a navigator change alters neither, which also keeps the existing buttons
    // alive.
    if (_built && form == _form && leading == _leading) return;
    rebuild(form, leading);
}

void PageBar::rebuild(Form form, Leading leading) {
    _form = form;
    _leading = leading;
    _built = true;
    const auto &t = theme::of(this);

    // Take every control out of the row; ours are made anew, the caller's are put back.
    while (QLayoutItem *item = _row->takeAt(0)) delete item;
    // Ours may be running a click handler right now: detach them at once, delete them later.
    const auto discard = [](QPointer<QWidget> &widget) {
        if (!widget) return;
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
        widget = nullptr;
    };
    // In the desktop form the title is a child of the breadcrumbs, and discarding them first would
    // delete it too.
    if (_title->parentWidget() != this) _title->setParent(this);
    // The leading control may be the caller's; only one made here is discarded.
    if (_leadingShown != _options.leading) discard(_leadingShown);
    _leadingShown = nullptr;
    discard(_closeButton);
    discard(_breadcrumbs);
    if (_options.leading) _options.leading->setVisible(leading == Leading::Given);

    const qreal spacing = form == Form::Modal ? 16 : (form == Form::Desktop ? 18 : t.appBar.titleSpacing);
    const int divider = form == Form::Phone ? 0 : 1;
    // The extra pixel is the divider's, and the bottom margin below takes it back from the row: a
    // toolbar of 56 makes a bar of 57 with a row of 56.
    setFixedHeight(qRound(t.appBar.toolbarHeight) + divider);
    _row->setContentsMargins(0, 0, 0, divider);

    QWidget *leadingControl = nullptr;
    if (leading == Leading::Given) {
        leadingControl = _options.leading;
    } else if (leading == Leading::Pop || leading == Leading::BackToApp) {
        auto *back = new IconButton(t.backGlyph, QStringLiteral("Back"), this);
        back->setObjectName(QStringLiteral("backButton"));
        back->setIconSize(t.appBar.iconSize);
        if (leading == Leading::Pop) {
            connect(back, &QAbstractButton::clicked, this, [this] {
                // Looked up at the click, since the bar may have moved to another navigator.
                if (auto *navigator = Navigator::of(this)) navigator->pop();
            });
        } else {
            connect(back, &QAbstractButton::clicked, this, [this] {
                if (auto *appScope = AppNavigationScope::maybeOf(this)) appScope->backToApp();
            });
        }
        leadingControl = back;
    }
    if (leadingControl) {
        _row->addSpacing(4);
        _row->addWidget(leadingControl);
        _leadingShown = leadingControl;
    }
    // The gap is halved after a leading control: 9 instead of 18 on the desktop.
    _row->addSpacing(qRound(leadingControl ? spacing / 2 : spacing));

    if (form == Form::Desktop) {
        auto *trail = new OrvelBreadcrumbs(_options.ancestors, _title, this);
        _breadcrumbs = trail;
        _row->addWidget(trail, 1);
    } else {
        _title->setParent(this);
        if (auto *label = qobject_cast<QLabel *>(_title)) {
            styleLabel(label, t.appBar.title);
            label->setAccessibleDescription(QStringLiteral("header"));
        }
        _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _row->addWidget(_title, 1);
        // Coming out of the breadcrumbs, the title was hidden by setParent().
        _title->show();
    }
    _row->addSpacing(8);
    for (QWidget *action : _options.actions) {
        _row->addWidget(action);
        action->show();
    }
    if (form == Form::Modal) {
        auto *close = new IconButton(t.closeGlyph, QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIconSize(19);
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (auto *navigator = Navigator::of(this); navigator && navigator->canPop()) navigator->pop();
        });
        _closeButton = close;
        _row->addWidget(close);
        _row->addSpacing(6);
    } else {
        _row->addSpacing(8);
    }
    update();
}

void PageBar::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), t.appBar.background);
    // Covers the pixel that rebuild() left free as bottom margin; a phone has none.
    if (_form != Form::Phone) painter.fillRect(QRect(0, height() - 1, width(), 1), t.divider.color);
}
