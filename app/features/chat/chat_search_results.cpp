/*
 * Shows the hits of a chat search and opens the one the user picks. The controller holds the
 * state: its change signal leads to a refresh, which chooses between the error block, a searching
 * text, an empty state and the list, while clicks on tabs, retry and rows go back to it. The
 * delegate draws each hit with wrapped, highlighted text. Its size hint and its painting must use
 * the same fonts, widths, line limits and gaps, or text would be clipped or leave holes.
 */
#include "features/chat/chat_search_results.h"

#include "core/base/api.h"
#include "core/chat/search.h"
#include "ui/avatar.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace search_highlight {

namespace {

// The text laid out at the width. When it needs more than maxLines lines: the text cut after the
// last allowed line with an ellipsis (cut); else the text as it is, with the height of its lines.
struct Fitted {
    QString text;
    bool cut = false;
    // Filled only for a text that fits; a cut text leaves it 0 and has to be measured again.
    qreal height = 0;
};

// Lays out one line more than allowed to learn whether the text overflows. With maxLines 2 and a
// text of three lines, the third line is created while lines is already 2, so more is set and
// lastStart still points at the start of the second line.
Fitted fitted(const QString &text, const QFont &font, qreal width, int maxLines) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lines = 0;
    int lastStart = 0;
    bool more = false;
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines == maxLines) {
            more = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    if (!more) return {text, false, y};
    // Everything before the last allowed line is kept unchanged, and the whole rest of the text,
    // not just that line, goes into the elision. Newlines in the rest become spaces so that it
    // reads as one line.
    const QFontMetricsF metrics(font);
    // The last line holds what is left, elided to its width.
    return {text.left(lastStart) + metrics.elidedText(text.mid(lastStart).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                      Qt::ElideRight, width),
            true, 0};
}

QString highlightFitted(const QString &text, const QFont &font, qreal width, int maxLines) {
    return fitted(text, font, width, maxLines).text;
}

} // namespace

// Gives the height that paint will use for the same text, width and line limit, provided the font
// has the same weight as the one paint ends up with.
qreal height(const QString &text, const QFont &font, qreal width, int maxLines) {
    if (text.isEmpty()) return 0;
    const Fitted fit = fitted(text, font, width, maxLines);
    // A text that fits was measured already; only a cut one is laid out again.
    if (!fit.cut) return fit.height;
    QTextLayout layout(fit.text, font);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// Draws the text from the top left of rect and returns the height used, so the caller can move on
// to the next block. Only the width of rect limits the text; its height is not looked at.
qreal paint(QPainter &painter, const QRectF &rect, const QString &text, const QString &query, const Style &style, int maxLines) {
    if (text.isEmpty()) return 0;
    QFont font = style.font;
    // Changes the font before the text is cut, since the weight decides where lines break. The
    // title font of the hits is already asked for at weight 600, the value of DemiBold, so
    // measuring and painting agree.
    if (style.bold) font.setWeight(QFont::DemiBold);
    const QString shown = highlightFitted(text, font, rect.width(), maxLines);
    QTextLayout layout(shown, font);
    QList<QTextLayout::FormatRange> ranges;
    // Matches are sought in the shortened text, so their positions fit the layout below; a match
    // that lies wholly in the cut part gets no highlight.
    for (const auto &[start, length] : search::matches(shown, query)) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setFontWeight(QFont::Bold);
        range.format.setForeground(style.accent);
        QColor faint = style.accent;
        faint.setAlphaF(0.12);
        range.format.setBackground(faint);
        ranges << range;
    }
    // Set before the lines are created, because bold ranges change glyph widths and so the line
    // breaks.
    layout.setFormats(ranges);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter.save();
    // Colours the text outside the matches; a match brings its own foreground.
    painter.setPen(style.color);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
    return y;
}

} // namespace search_highlight

namespace {

constexpr int kHitAvatar = 36;
constexpr int kHitPad = 12;
constexpr int kHitGap = 10;

struct HitFonts {
    QFont title;
    QFont body;
    QFont detail;
};

// Built anew on each call from the widget's theme and text scale, so that sizeHint and paint
// follow a change of either in the same way.
HitFonts hitFonts(const QWidget *context) {
    const auto &t = theme::of(context);
    const qreal scale = theme::textScale(context);
    return {theme::font(t.text.bodyMedium.withWeight(600), scale), theme::font(t.text.bodyMedium, scale),
            theme::font(t.text.bodySmall, scale)};
}

// The width left for text beside the avatar. A list 300 px wide gives 300 - 24 - 36 - 10 - 24 =
// 206; one of 100 px would give 6 and is raised to 40, so the layout always has some room.
qreal hitTextWidth(const QStyleOptionViewItem &option) {
    // The widget's width is preferred because the rectangle passed to a size hint need not be that
    // of the finished row.
    const int width = option.widget ? option.widget->width() : option.rect.width();
    return std::max(40, width - 2 * kHitPad - kHitAvatar - kHitGap - 24);
}

// One category of the tabs: the label on one line, the selected one raised in the primary colour.
class SearchCategoryTab : public QAbstractButton {
public:
    SearchCategoryTab(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        // Exclusive among the buttons with the same parent, so the tabs have to share the track as
        // their parent.
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(label);
    }
    QSize sizeHint() const override {
        const qreal scale = theme::textScale(this);
        const QFontMetrics metrics(labelFont());
        // At scale 1 a label of 90 px asks for 114 px, while one of 40 px gets the minimum of 76.
        // Only the minimum width and the height are multiplied here, as the font already carries
        // the scale.
        return {std::max(int(76 * scale), metrics.horizontalAdvance(text()) + 24), int(32 * scale)};
    }

protected:
    QFont labelFont() const {
        const auto &t = theme::of(this);
        return theme::font(t.text.labelLarge.withWeight(isChecked() ? 600 : 500), theme::textScale(this));
    }
    // Return and Enter click the tab too; leaving early keeps the base class from handling the
    // same key press again.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.color(t.colors.surface));
            painter.drawRoundedRect(box, 8, 8);
        }
        // Drawn after the raised box, so the focus ring stays visible on the selected tab.
        if (hasFocus()) {
            painter.setPen(QPen(t.color(t.colors.primary), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 8, 8);
        }
        painter.setFont(labelFont());
        painter.setPen(isChecked() ? t.color(t.colors.primary) : t.muted());
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// The shaded track behind the tabs.
class SearchTabTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.color(t.colors.surfaceContainerHighest));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

QString categoryInLowerCase(ChatSearchCategory category) { return chat_search::label(category).toLower(); }

QString emptyCategoryMessage(ChatSearchCategory category) {
    // Without a default branch a compiler can warn when a category is added but not handled here.
    switch (category) {
    case ChatSearchCategory::messages: return QStringLiteral("Try another word or phrase.");
    case ChatSearchCategory::people: return QStringLiteral("Try a teammate\u2019s name.");
    case ChatSearchCategory::groups: return QStringLiteral("Try a group name or topic.");
    }
    return {};
}

QLabel *searchPlainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // server text is never markup
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- ChatSearchResultDelegate

QSize ChatSearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const HitFonts fonts = hitFonts(option.widget);
    const qreal width = hitTextWidth(option);
    QFont title = fonts.title;
    qreal height = search_highlight::height(index.data(ChatSearchResultModel::TitleRole).toString(), title, width, 2);
    const QString excerpt = index.data(ChatSearchResultModel::ExcerptRole).toString();
    if (!excerpt.isEmpty()) height += 2 + search_highlight::height(excerpt, fonts.body, width, 3);
    const QString detail = index.data(ChatSearchResultModel::DetailRole).toString();
    if (!detail.isEmpty()) height += 4 + QFontMetricsF(fonts.detail).height();
    // The avatar sets the least height. A title of 20 px alone gives max(36, 20) + 24 = 60; with
    // an excerpt of 40 and a detail of 16 the text is 20 + 42 + 20 = 82 and the row 106.
    return QSize(static_cast<int>(width), static_cast<int>(std::max<qreal>(kHitAvatar, height) + 2 * kHitPad));
}

void ChatSearchResultDelegate::setUp(QListView &list) {
    // Text wraps to the list's width, so row heights have to be worked out again when the list is
    // resized.
    list.setResizeMode(QListView::Adjust);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Each size hint lays out text, so rows are processed 64 at a time and a long list does not
    // hold up the event loop in one go.
    list.setLayoutMode(QListView::Batched);
    list.setBatchSize(64);
    // The view does not take ownership of its delegate; the parent makes it go with the list.
    list.setItemDelegate(new ChatSearchResultDelegate(&list));
}

void ChatSearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto &t = theme::of(option.widget);
    const HitFonts fonts = hitFonts(option.widget);
    const QColor primary = t.color(t.colors.primary);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect);
    // The opened hit keeps its tint under the mouse, as the hover colour is only tried when the
    // row is not the opened one.
    if (index.data(ChatSearchResultModel::OpenedRole).toBool()) {
        QColor tint = primary;
        tint.setAlphaF(0.08);
        painter->fillRect(row, tint);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(row, t.isDark() ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 8));
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(primary, 1));
        painter->setBrush(Qt::NoBrush);
        // Moved in by half a pixel so that the 1 px pen covers whole pixels inside the row.
        painter->drawRect(row.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // The divider under every row.
    painter->fillRect(QRectF(row.left() + kHitPad, row.bottom(), row.width() - 2 * kHitPad, 1), t.outline());

    avatar::Look look{.name = index.data(ChatSearchResultModel::AvatarNameRole).toString(),
                      .group = index.data(ChatSearchResultModel::GroupRole).toBool()};
    if (look.group) {
        // The members arrive as JSON text in a role and are decoded on each paint. Text that does
        // not decode yields an empty array, and the group is then painted without members.
        const auto members = json::decode(index.data(ChatSearchResultModel::MembersRole).toString().toUtf8());
        for (const Json &member : members ? api::rows(*members) : Json::array()) {
            const JsonValues values(member);
            const Json &hue = values.value("avatar_hue");
            look.members.push_back({.initials = values.text("avatar_initials"),
                                    .hue = hue.is_number() ? std::optional(hue.get<double>()) : std::nullopt});
        }
    }
    avatar::paint(*painter, QRectF(row.left() + kHitPad, row.top() + kHitPad, kHitAvatar, kHitAvatar), look, t);

    const QString query = index.data(ChatSearchResultModel::QueryRole).toString();
    const qreal x = row.left() + kHitPad + kHitAvatar + kHitGap;
    const qreal width = hitTextWidth(option);
    // Runs down the row: each block adds its gap and the height it took, so an absent excerpt or
    // detail leaves no space behind.
    qreal y = row.top() + kHitPad;
    y += search_highlight::paint(*painter, QRectF(x, y, width, row.height()),
                                 index.data(ChatSearchResultModel::TitleRole).toString(), query,
                                 {.font = fonts.title, .color = t.color(t.colors.onSurface), .accent = primary, .bold = true}, 2);
    const QString excerpt = index.data(ChatSearchResultModel::ExcerptRole).toString();
    if (!excerpt.isEmpty()) {
        y += 2;
        y += search_highlight::paint(*painter, QRectF(x, y, width, row.height()), excerpt, query,
                                     {.font = fonts.body, .color = t.color(t.colors.onSurface), .accent = primary}, 3);
    }
    const QString detail = index.data(ChatSearchResultModel::DetailRole).toString();
    if (!detail.isEmpty()) {
        y += 4;
        painter->setFont(fonts.detail);
        painter->setPen(t.muted());
        const QFontMetricsF metrics(fonts.detail);
        // This drawText takes the baseline, not the top, hence the ascent.
        painter->drawText(QPointF(x, y + metrics.ascent()), metrics.elidedText(detail, Qt::ElideRight, width));
    }
    // The hit being opened: a small spinner at the end of the row.
    if (index.data(ChatSearchResultModel::OpeningRole).toBool()) {
        const QRectF spinner(row.right() - kHitPad - 14, row.center().y() - 7, 14, 14);
        painter->setPen(QPen(primary, 2, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // Angles count in sixteenths of a degree and negative spans run clockwise: the arc starts
        // at the top and covers 270 degrees, ending at the left. It is a still picture, as nothing
        // here turns it.
        painter->drawArc(spinner, 90 * 16, -270 * 16);
    }
    painter->restore();
}

// ---- ChatSearchResults

namespace {

// The list of hits: Enter and Space open the current one.
class SearchResultList : public QListView {
public:
    // Called with a valid index only; while it is unset the opening keys are swallowed without
    // effect.
    std::function<void(const QModelIndex &)> onOpen;
    using QListView::QListView;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // Without a current row the keys go on to the view's own handling.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
            currentIndex().isValid()) {
            if (onOpen) onOpen(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

// Builds all the widgets first and fills them through refresh at the end. The controller is used
// by reference and not owned, and the list shows the controller's own model.
ChatSearchResults::ChatSearchResults(ChatSearchController &controller,
                                     std::function<void(const ChatSearchDestination &)> onOpen, QWidget *parent)
    : QWidget(parent), _controller(&controller), _onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("chatSearchResults"));
    const auto &t = theme::of(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A scoped search gets no tabs, so _tabButtons stays empty; refresh then has nothing to check
    // and tab() returns null.
    if (!controller.scoped()) {
        _tabs = new SearchTabTrack(this);
        _tabs->setObjectName(QStringLiteral("searchTabs"));
        auto *tabs = new QHBoxLayout(_tabs);
        tabs->setContentsMargins(3, 3, 3, 3);
        tabs->setSpacing(2);
        for (const ChatSearchCategory category : chat_search::kCategories) {
            auto *tab = new SearchCategoryTab(chat_search::label(category), _tabs);
            tab->setObjectName(QStringLiteral("search-tab-") + chat_search::name(category));
            connect(tab, &QAbstractButton::clicked, this, [this, category] {
                // The click has already checked the tab on screen; the controller's category
                // decides again at the next refresh.
                if (_controller) _controller->selectCategory(category);
            });
            tabs->addWidget(tab, 1);
            // Looked up by the numeric value of the category, so kCategories must list the
            // categories in the order of their enum values, starting at 0. The same holds for
            // _empty below.
            _tabButtons.push_back(tab);
        }
        auto *tabRow = new QHBoxLayout;
        tabRow->setContentsMargins(12, 4, 12, 6);
        tabRow->addWidget(_tabs);
        column->addLayout(tabRow);
    }

    _progress = busyLine(this);
    _progress->setObjectName(QStringLiteral("searchProgress"));
    column->addWidget(_progress);

    _openNotice = new Notice(QString(), {}, QMargins(10, 4, 10, 4), this);
    _openNotice->setObjectName(QStringLiteral("searchOpenError"));
    column->addWidget(_openNotice);

    _errorBlock = new QWidget(this);
    _errorBlock->setObjectName(QStringLiteral("searchError"));
    auto *errorColumn = new QVBoxLayout(_errorBlock);
    errorColumn->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(new IconView(icons::kWarning, 28, std::nullopt, _errorBlock), 0, Qt::AlignHCenter);
    _errorTitle = searchPlainLabel(_errorBlock);
    _errorTitle->setAlignment(Qt::AlignHCenter);
    _errorTitle->setFont(theme::font(t.text.titleSmall.withWeight(600), theme::textScale(this)));
    errorColumn->addWidget(_errorTitle);
    _errorText = searchPlainLabel(_errorBlock);
    _errorText->setAlignment(Qt::AlignHCenter);
    _errorText->setFont(theme::font(t.text.bodySmall, theme::textScale(this)));
    // Also given to the summary line further down.
    QPalette muted = _errorText->palette();
    muted.setColor(QPalette::WindowText, t.muted());
    _errorText->setPalette(muted);
    errorColumn->addWidget(_errorText);
    _retry = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Try again"), _errorBlock);
    _retry->setObjectName(QStringLiteral("searchRetry"));
    connect(_retry, &QAbstractButton::clicked, this, [this] {
        // The slot cannot wait for the coroutine, so it is started on its own; its outcome is seen
        // through the controller's change signal.
        if (_controller) async::spawn(_controller->retry());
    });
    errorColumn->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addWidget(_errorBlock, 1);

    _summary = searchPlainLabel(this);
    _summary->setObjectName(QStringLiteral("searchSummary"));
    _summary->setContentsMargins(14, 6, 14, 4);
    _summary->setFont(theme::font(t.text.bodySmall, theme::textScale(this)));
    _summary->setPalette(muted);
    column->addWidget(_summary);

    _body = new QStackedWidget(this);
    _searching = searchPlainLabel(_body);
    _searching->setObjectName(QStringLiteral("searching"));
    _searching->setAlignment(Qt::AlignCenter);
    _body->addWidget(_searching);
    for (const ChatSearchCategory category : chat_search::kCategories) {
        auto *empty = new EmptyState(QStringLiteral("No ") + categoryInLowerCase(category) + QStringLiteral(" found"),
                                     emptyCategoryMessage(category), icons::kSearch, true, nullptr, _body);
        empty->setObjectName(QStringLiteral("searchEmpty-") + chat_search::name(category));
        _body->addWidget(empty);
        _empty.push_back(empty);
    }
    auto *list = new SearchResultList(_body);
    // Keyboard opening comes this way and mouse opening through clicked below; both end in
    // openRow.
    list->onOpen = [this](const QModelIndex &index) { openRow(index); };
    _list = list;
    _list->setObjectName(QStringLiteral("searchResultList"));
    _list->setAccessibleName(QStringLiteral("Search results"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChatSearchResultDelegate::setUp(*_list);
    _list->setModel(&controller.model());
    connect(_list, &QListView::clicked, this, &ChatSearchResults::openRow);
    _body->addWidget(_list);
    column->addWidget(_body, 1);

    connect(&controller, &Notifier::changed, this, &ChatSearchResults::refresh);
    // The controller may already hold results or an error, so its state is shown at once instead
    // of at the next change.
    refresh();
}

// Null for a category without a button.
QAbstractButton *ChatSearchResults::tab(ChatSearchCategory category) const {
    const auto at = static_cast<size_t>(category);
    return at < _tabButtons.size() ? _tabButtons[at] : nullptr;
}

// The page now shown, or null while the error block takes its place. isHidden is asked because
// isVisible would also be false as long as the window itself has not been shown.
QWidget *ChatSearchResults::body() const { return _errorBlock->isHidden() ? _body->currentWidget() : nullptr; }

// Brings every widget in line with the controller. An error wins over all else and hides summary
// and body; after that loading comes before the count, so rows of an earlier search are not shown
// as the current result.
void ChatSearchResults::refresh() {
    if (!_controller) return;
    const ChatSearchController &search = *_controller;
    const ChatSearchCategory category = search.category();
    // An exclusive button refuses to be unchecked while it is the checked one. Going from tab 0 to
    // tab 2, the call for 0 does nothing and the call for 2 then releases it. setChecked does not
    // emit clicked, so this never leads back to selectCategory.
    for (size_t i = 0; i < _tabButtons.size(); ++i) _tabButtons[i]->setChecked(static_cast<size_t>(category) == i);
    _progress->setVisible(search.loading());
    _openNotice->setMessage(search.openError());
    const QString error = search.error();
    _errorBlock->setVisible(!error.isEmpty());
    _summary->setVisible(error.isEmpty() && !search.loading());
    _body->setVisible(error.isEmpty());
    if (!error.isEmpty()) {
        _errorTitle->setText(QStringLiteral("Unable to search ") + categoryInLowerCase(category));
        _errorText->setText(error);
        // The summary and the pages keep their old content, which is hidden until a refresh
        // without an error.
        return;
    }
    const int count = search.model().rowCount();
    // When the controller reports a limit, the count is only what was loaded: 50 rows read "First
    // 50 matches", not "50 results".
    if (search.limited()) {
        _summary->setText(QStringLiteral("First ") + QString::number(count) +
                          QStringLiteral(" matches \u00b7 Refine your search for more"));
    } else {
        _summary->setText(QString::number(count) + (count == 1 ? QStringLiteral(" result") : QStringLiteral(" results")));
    }
    if (search.loading()) {
        _searching->setText(QStringLiteral("Searching ") + categoryInLowerCase(category) + QChar(0x2026));
        _body->setCurrentWidget(_searching);
    } else if (count == 0) {
        _body->setCurrentWidget(_empty[static_cast<size_t>(category)]);
    } else {
        _body->setCurrentWidget(_list);
    }
}

// Moves the keyboard focus into the list and tells whether it did; false lets the caller leave the
// focus where it is when another page is current or there are no rows.
bool ChatSearchResults::focusResults() {
    if (_body->currentWidget() != _list || _list->model()->rowCount() == 0) return false;
    // An existing current row is kept; otherwise the first is chosen, since Enter and Space open
    // only a valid current row.
    if (!_list->currentIndex().isValid()) _list->setCurrentIndex(_list->model()->index(0, 0));
    _list->setFocus(Qt::TabFocusReason);
    return true;
}

void ChatSearchResults::openRow(const QModelIndex &index) {
    // While one hit is being opened, further clicks and keys are ignored, so a double click does
    // not start a second opening.
    if (!_controller || !index.isValid() || _controller->opening()) return;
    // Copied out of the model, because the rows may be replaced while the opening is still
    // running.
    const Json record = _controller->model().row(index.row()).record;
    QPointer self(this);
    QCoro::connect(_controller->open(record), this, [self](std::optional<ChatSearchDestination> destination) {
        // Opening ends later, when the view may be gone or hidden; a destination that arrives then
        // is dropped, so the user is not taken away from another place. No destination means there
        // is nowhere to go.
        if (!self || !destination || !self->isVisible() || !self->_onOpen) return;
        self->_onOpen(*destination);
    });
}
