#pragma once
// Shows a Markdown text (chat messages, moments, discussions) as our own blocks: paragraphs,
// headings, quotes, lists, task lists, tables and rules drawn from text layouts; code blocks and
// literal markup blocks as the code block builder's controls; images as the caller's image
// controls. The view opens nothing itself: a link's target goes to the caller's handler.
//
// A long text is laid out from the top as far as it can be in view (what shows of the view, at
// least a window's height); the blocks below are laid out afterwards on the event loop in short
// slices, and until then the height counts them at the height per character of the blocks laid
// out. What shows is always laid out exactly: a paint or a hit test further down lays out first.

#include "ui/markdown/markdown_document.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CodeBlockBuilder;

class MarkdownView : public QWidget {
    Q_OBJECT
public:
    // Makes the control for an image of the text (its address, title and description), or null to
    // show the description as a link instead.
    using ImageBuilder = std::function<QWidget *(const markdown::Block &image, QWidget *parent)>;
    // Called with a link's target when the user activates the link.
    using LinkHandler = std::function<void(const QString &target)>;

    struct Options {
        ImageBuilder images;
        LinkHandler onLink;
        std::shared_ptr<const CodeBlockBuilder> codeBlocks; // none: CodeBlockBuilder's CodeBlock
        markdown::ParseOptions parse;
    };

    explicit MarkdownView(Options options = {}, QWidget *parent = nullptr);
    ~MarkdownView() override;

    void setMarkdown(const QString &text);
    QString markdown() const { return _text; }
    const markdown::Document &document() const { return _document; }
    // The controls of code blocks and images, in the order of the text.
    QList<QWidget *> blockWidgets() const;

    // The target of the link at a point of the view, or "".
    QString linkAt(const QPoint &point) const;
    // The area of the first link with this target, for tests and focus (empty when none).
    QRect linkRect(const QString &target) const;

    // The blocks laid out at one width (internal to the view).
    struct Laid;
    // Whether every block is laid out at the current width (tests, the benchmarks).
    bool layoutComplete() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The layout at a width, laid out at least down to `bottom` (view coordinates).
    const Laid &laidAt(int width, qreal bottom) const;
    // How far down the view can be in view now.
    qreal reach() const;
    qreal heightOf(const Laid &laid) const;
    void layOut(Laid &laid, qreal bottom, const QDeadlineTimer &deadline) const;
    void scheduleCompletion() const;
    void completeSlice();
    void placeWidgets();
    void relayout();

    Options _options;
    QString _text;
    markdown::Document _document;
    std::vector<QPointer<QWidget>> _widgets; // one per code block and image, null for an image shown as text
    std::vector<qint64> _weights; // per top-level block: its characters, for the estimated height
    qint64 _totalWeight = 0;
    mutable std::unique_ptr<Laid> _laid;
    mutable bool _completionPosted = false;
    std::size_t _placedWidgets = 0;
    QString _pressedLink;
};
