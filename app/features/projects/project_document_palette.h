#pragma once
// The block palette of the document editor: the eleven block commands, which of them a typed
// query keeps, where a "/" command starts on the caret's line, where the palette sits next to the
// caret, and the card that lists the commands.
//
// A slash command is a "/" at the start of a line followed only by ASCII letters, digits and
// blanks up to the caret; anything else on the line before it (text, an image) means the "/" is
// text. The card never takes the keyboard focus: the editor keeps it, so typing goes on refining
// the query, and the screen hands arrows, Enter and Escape to the palette.

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class IconButton;

namespace project_document_palette {

struct Command {
    QString id;
    QString label;
    char32_t glyph;
};

inline constexpr int kRowHeight = 40;
inline constexpr auto kNoMatch = "No matching blocks";

// All eleven, in the palette's order.
const std::vector<Command> &commands();
// The commands whose id, a blank and label contain the query, both in lower case; all for "".
std::vector<Command> matching(const QString &query);
// The length of the slash command ("/" included) that ends the line's text before the caret, or
// none when that text is not one.
std::optional<int> slashToken(const QString &lineBeforeCaret);

// 280 wide on the desktop, the area less 32 on a phone, never wider than the area less 16; as high
// as the area less 16, at most 280. Below 100 high the palette is not shown (height 0).
QSize size(QSize area, bool desktop);
// The top left corner in the area: 6 px under the caret, or 6 px above it when it would come
// within 8 px of the area's bottom; at (16, 8) without a caret (opened from the toolbar, or the
// editor not laid out). Held 8 px inside the area.
QPoint offset(QSize area, QSize palette, std::optional<QRect> caret);
// The scroll position that shows the row: unchanged when it is in view, else its top or its
// bottom at the view's edge, held within 0 and the extent.
int scrollToShow(int row, int scroll, int visibleHeight, int extent);

} // namespace project_document_palette

// The card: a header "Insert block" with a close button, then the commands (or "No matching
// blocks"). Rows are buttons without focus; a click runs the command.
class ProjectDocumentPalette : public QFrame {
    Q_OBJECT
public:
    explicit ProjectDocumentPalette(QWidget *parent = nullptr);

    // Rebuilds the rows only when the list changed; the selected row is tinted and scrolled into view.
    void present(const std::vector<project_document_palette::Command> &commands, int selected);
    void setCommandsEnabled(bool enabled);

    const std::vector<project_document_palette::Command> &shown() const { return _commands; }
    int selected() const { return _selected; }
    // The row button of a command, for tests; null when not listed.
    QWidget *row(const QString &id) const;
    QScrollArea *list() const { return _scroll; }
    IconButton *closeButton() const { return _close; }

Q_SIGNALS:
    void commandChosen(const QString &id);
    void closeRequested();

private:
    void rebuild();
    void scrollToSelected();

    std::vector<project_document_palette::Command> _commands;
    int _selected = 0;
    bool _built = false;
    IconButton *_close;
    QScrollArea *_scroll;
    QWidget *_rows;
    QVBoxLayout *_rowColumn;
    QLabel *_empty;
    std::vector<QWidget *> _buttons;
};
