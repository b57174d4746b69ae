#pragma once
// Shows a Markdown text (chat messages, moments, discussions) as our own blocks: paragraphs,
// headings, quotes, lists, task lists, tables and rules drawn from text layouts; code blocks and
// literal markup blocks as the code block builder's controls; images as the caller's image
// controls. The view opens nothing itself: a link's target goes to the caller's handler.

#include "ui/markdown/markdown_document.h"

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
    const Laid &laidAt(int width) const;
    void placeWidgets();
    void relayout();

    Options _options;
    QString _text;
    markdown::Document _document;
    std::vector<QPointer<QWidget>> _widgets; // one per code block and image, null for an image shown as text
    mutable std::unique_ptr<Laid> _laid;
    QString _pressedLink;
};
