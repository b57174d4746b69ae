#pragma once
// The result pane of a chat search: the category tabs (unscoped searches only), a thin progress
// line, the open error, then either the category's error with "Try again", or a summary line and
// the hits (a model and a delegate, so thousands of hits cost only the rows in view), the
// "Searching …" text or an empty state. A hit opens with a click, Enter or Space; the destination
// goes to onOpen while the pane is still shown. Hit texts are painted as plain text with every
// occurrence of the query emphasised; nothing from the server is read as markup.

#include "core/chat/chat_search.h"

#include <QFont>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class EmptyState;
class Notice;
class OrvelButton;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedWidget;

// A text that emphasises every occurrence of the query (literal, ignoring case): bold, in the
// primary colour, on a faint primary background; cut with an ellipsis after the last line allowed.
namespace search_highlight {
struct Style {
    QFont font;
    QColor color;
    QColor accent;
    bool bold = false;
};
// The height the text takes at the width, at most maxLines lines.
qreal height(const QString &text, const QFont &font, qreal width, int maxLines);
// Paints the text at the top left of the rectangle; returns the height used.
qreal paint(QPainter &painter, const QRectF &rect, const QString &text, const QString &query, const Style &style, int maxLines);
} // namespace search_highlight

class ChatSearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Sets a list view up to show hits: this delegate, per-pixel scrolling, rows re-measured when
    // the width changes, and rows laid out in batches so a long list shows its first screen at once
    // instead of measuring the wrapped text of every hit first.
    static void setUp(QListView &list);
};

class ChatSearchResults : public QWidget {
    Q_OBJECT
public:
    ChatSearchResults(ChatSearchController &controller, std::function<void(const ChatSearchDestination &)> onOpen,
                      QWidget *parent = nullptr);

    ChatSearchController &controller() const { return *_controller; }
    QListView *list() const { return _list; }
    QAbstractButton *tab(ChatSearchCategory category) const;
    QLabel *summary() const { return _summary; }
    QWidget *errorBlock() const { return _errorBlock; }
    QLabel *errorText() const { return _errorText; }
    OrvelButton *retryButton() const { return _retry; }
    Notice *openNotice() const { return _openNotice; }
    QProgressBar *progress() const { return _progress; }
    // The empty state, the "Searching …" text or the list, whichever shows.
    QWidget *body() const;
    // Moves the keyboard focus to the first hit, when there is one.
    bool focusResults();
    // Opens the hit of the row (ignored while an open runs).
    void openRow(const QModelIndex &index);

private:
    void refresh();

    QPointer<ChatSearchController> _controller;
    std::function<void(const ChatSearchDestination &)> _onOpen;
    QWidget *_tabs = nullptr;
    std::vector<QAbstractButton *> _tabButtons;
    QProgressBar *_progress;
    Notice *_openNotice;
    QWidget *_errorBlock;
    QLabel *_errorTitle;
    QLabel *_errorText;
    OrvelButton *_retry;
    QLabel *_summary;
    QStackedWidget *_body;
    QLabel *_searching;
    std::vector<EmptyState *> _empty;
    QListView *_list;
};
