/*
 * Decides what the document editor's block palette holds and where it goes, and draws the card
 * that lists it. The free functions filter the command table, recognise a slash command, and work
 * out size, corner and scroll position from plain numbers. The card only displays: present takes
 * the list and the selected index, builds a row per command when the ids differ, then tints and
 * scrolls. Choices leave as signals, and the receiver must hide the card or present it again,
 * since a click changes nothing in it.
 */
#include "features/projects/project_document_palette.h"

#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace project_document_palette {

// Built on the first call and shared by reference afterwards. ProjectDocumentScreen::runCommand
// and setBlock compare these ids as plain text, so a new entry needs a branch there; without one,
// choosing it only removes the typed command.
const std::vector<Command> &commands() {
    static const std::vector<Command> all{
        {QStringLiteral("h1"), QStringLiteral("Heading 1"), icons::kEditForm},
        {QStringLiteral("h2"), QStringLiteral("Heading 2"), icons::kEditForm},
        {QStringLiteral("h3"), QStringLiteral("Heading 3"), icons::kEditForm},
        {QStringLiteral("text"), QStringLiteral("Plain text"), icons::kNote},
        {QStringLiteral("bullet"), QStringLiteral("Bulleted list"), icons::kList},
        {QStringLiteral("number"), QStringLiteral("Numbered list"), icons::kNumberedList},
        {QStringLiteral("quote"), QStringLiteral("Quote"), icons::kTextQuote},
        {QStringLiteral("code"), QStringLiteral("Code block"), icons::kCodeBlock},
        {QStringLiteral("divider"), QStringLiteral("Divider"), icons::kMinimize},
        {QStringLiteral("image"), QStringLiteral("Image"), icons::kImage},
        {QStringLiteral("file"), QStringLiteral("File attachment"), icons::kAttach},
    };
    return all;
}

// A plain substring test over id and label together: "list" keeps the bulleted and numbered lists,
// and "h1 head" keeps Heading 1 because the blank joins both parts.
std::vector<Command> matching(const QString &query) {
    const QString wanted = query.toLower();
    std::vector<Command> kept;
    for (const Command &command : commands()) {
        if ((command.id + u' ' + command.label).toLower().contains(wanted)) kept.push_back(command);
    }
    return kept;
}

std::optional<int> slashToken(const QString &lineBeforeCaret) {
    // Case-sensitive ASCII only: a "é" or a hyphen after the "/" ends the command.
    static const QRegularExpression token(QStringLiteral("^/[a-zA-Z0-9 ]*$"));
    // The pattern is anchored at both ends, so a match covers the whole text and its size is the
    // command's length: "/h1" gives 3, "/" gives 1, "a/h1" gives none.
    if (!token.match(lineBeforeCaret).hasMatch()) return std::nullopt;
    return static_cast<int>(lineBeforeCaret.size());
}

// A phone area of 360 × 600 gives 328 × 280. The cap of the area less 16 acts only on a narrow
// desktop, where 290 gives 274. An area under 116 high leaves less than 100 and so returns height
// 0, which the screen takes as hidden.
QSize size(QSize area, bool desktop) {
    int width = desktop ? 280 : area.width() - 32;
    width = std::max(0, std::min(width, area.width() - 16));
    const int height = std::min(area.height() - 16, 280);
    if (height < 100) return {width, 0};
    return {width, height};
}

QPoint offset(QSize area, QSize palette, std::optional<QRect> caret) {
    int x = 16;
    int y = 8;
    if (caret) {
        x = caret->left();
        // QRect::bottom() is the last row inside the rectangle, hence the 1. A caret at top 500,
        // 20 high, gives 519 + 1 + 6 = 526; a palette of 280 in an area of 600 would then end at
        // 806, past 592, so it flips to 500 - 6 - 280 = 214.
        y = caret->bottom() + 1 + 6;
        if (y + palette.height() > area.height() - 8) y = caret->top() - 6 - palette.height();
    }
    // The inner max keeps the upper bound at 8 or more when the palette barely fits, because
    // std::clamp is undefined when its bounds are reversed.
    x = std::clamp(x, 8, std::max(8, area.width() - palette.width() - 8));
    y = std::clamp(y, 8, std::max(8, area.height() - palette.height() - 8));
    return {x, y};
}

int scrollToShow(int row, int scroll, int visibleHeight, int extent) {
    const int top = row * kRowHeight;
    const int bottom = top + kRowHeight;
    // With 240 visible and scroll 0, row 7 spans 280 to 320 and moves the view to 80, just enough
    // to show its bottom edge.
    int next = scroll;
    if (top < scroll) next = top;
    else if (bottom > scroll + visibleHeight) next = bottom - visibleHeight;
    return std::clamp(next, 0, std::max(0, extent));
}

} // namespace project_document_palette

namespace {

// One command: its icon, its label and "/id" at the end; the selected one tinted in the accent.
class PaletteRow : public QAbstractButton {
public:
    PaletteRow(const project_document_palette::Command &command, QWidget *parent) : QAbstractButton(parent), _command(command) {
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(project_document_palette::kRowHeight);
        setAccessibleName(command.label);
        setCursor(Qt::PointingHandCursor);
    }
    void setSelected(bool selected) {
        if (_selected == selected) return;
        _selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const theme::Theme &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_selected || underMouse()) {
            QColor tint = QColor::fromRgba(project_widgets::kAccent);
            tint.setAlphaF(_selected ? 0.08 : 0.04);
            painter.fillRect(rect(), tint);
        }
        const QColor text = isEnabled() ? t.color(t.colors.onSurface) : t.muted();
        icons::paint(painter, _command.glyph, QRectF(12, (height() - 18) / 2.0, 18, 18), t.muted());
        painter.setPen(text);
        painter.setFont(theme::font(t.text.bodyMedium, theme::textScale(this)));
        const QString tail = QStringLiteral("/") + _command.id;
        const QFont small = theme::font(t.text.bodySmall.withSize(11), theme::textScale(this));
        // The tail's width includes its 12 px right margin and is taken off the label first: a 20
        // px tail in a 280 px row leaves the label 40 to 248 and the tail 248 to 268.
        const int tailWidth = QFontMetrics(small).horizontalAdvance(tail) + 12;
        painter.drawText(QRect(40, 0, width() - 40 - tailWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, _command.label);
        painter.setFont(small);
        painter.setPen(t.muted());
        painter.drawText(QRect(width() - tailWidth, 0, tailWidth - 12, height()), Qt::AlignVCenter | Qt::AlignRight, tail);
    }
    void enterEvent(QEnterEvent *event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    project_document_palette::Command _command;
    bool _selected = false;
};

} // namespace

ProjectDocumentPalette::ProjectDocumentPalette(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("projectDocumentPalette"));
    setAccessibleName(QStringLiteral("Insert block"));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    const theme::Theme &t = theme::of(this);
    setStyleSheet(QStringLiteral("#projectDocumentPalette { background: %1; border: 1px solid %2; border-radius: 4px; }")
                      .arg(t.color(t.colors.surface).name(), t.outline().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(12, 4, 4, 4);
    auto *title = new QLabel(QStringLiteral("Insert block"), this);
    theme::styleLabel(title, [](const theme::Theme &theme) { return theme.text.titleSmall.withWeight(600); });
    header->addWidget(title, 1);
    _close = new IconButton(icons::kClose, QStringLiteral("Close commands"), this);
    _close->setFocusPolicy(Qt::NoFocus);
    _close->setIconSize(18);
    connect(_close, &QAbstractButton::clicked, this, &ProjectDocumentPalette::closeRequested);
    header->addWidget(_close);
    column->addLayout(header);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rows = new QWidget(_scroll);
    _rowColumn = new QVBoxLayout(_rows);
    _rowColumn->setContentsMargins(0, 0, 0, 0);
    _rowColumn->setSpacing(0);
    _empty = new QLabel(QString::fromLatin1(project_document_palette::kNoMatch), _rows);
    _empty->setFixedHeight(project_document_palette::kRowHeight);
    _empty->setContentsMargins(12, 0, 12, 0);
    theme::styleLabel(_empty, [](const theme::Theme &theme) { return theme.text.bodyMedium.withColor(theme.muted()); });
    _rowColumn->addWidget(_empty);
    // Takes up the spare height so that a short list stays at the top. rebuild inserts its rows
    // from index 0, ahead of the empty note and this stretch.
    _rowColumn->addStretch(1);
    _scroll->setWidget(_rows);
    column->addWidget(_scroll, 1);
}

void ProjectDocumentPalette::present(const std::vector<project_document_palette::Command> &commands, int selected) {
    const auto sameIds = [&] {
        if (commands.size() != _commands.size()) return false;
        for (size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].id != _commands[i].id) return false;
        }
        return true;
    };
    if (!_built || !sameIds()) {
        _commands = commands;
        rebuild();
    }
    _selected = selected;
    for (size_t i = 0; i < _buttons.size(); ++i) static_cast<PaletteRow *>(_buttons[i])->setSelected(int(i) == selected);
    scrollToSelected();
    QFrame::show();
    raise();
}

void ProjectDocumentPalette::setCommandsEnabled(bool enabled) {
    for (QWidget *button : _buttons) button->setEnabled(enabled);
}

QWidget *ProjectDocumentPalette::row(const QString &id) const {
    for (size_t i = 0; i < _commands.size() && i < _buttons.size(); ++i) {
        if (_commands[i].id == id) return _buttons[i];
    }
    return nullptr;
}

void ProjectDocumentPalette::rebuild() {
    _built = true;
    // deleteLater keeps the old rows alive until the event loop runs again, so a rebuild reached
    // from a row's own click does not destroy the sender. Until then they sit in the layout behind
    // the new ones.
    for (QWidget *button : _buttons) button->deleteLater();
    _buttons.clear();
    _empty->setVisible(_commands.empty());
    int at = 0;
    for (const project_document_palette::Command &command : _commands) {
        auto *row = new PaletteRow(command, _rows);
        // Copied into the handler, which must not refer to an element of _commands that a later
        // present replaces.
        const QString id = command.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { Q_EMIT commandChosen(id); });
        _rowColumn->insertWidget(at++, row);
        _buttons.push_back(row);
    }
}

void ProjectDocumentPalette::scrollToSelected() {
    if (_commands.empty()) return;
    QScrollBar *bar = _scroll->verticalScrollBar();
    const int row = std::clamp(_selected, 0, int(_commands.size()) - 1);
    bar->setValue(project_document_palette::scrollToShow(row, bar->value(), _scroll->viewport()->height(), bar->maximum()));
}
