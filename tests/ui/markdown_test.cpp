// The Markdown renderer: what block tree a text gives (a table of inputs and the compact dump of
// their trees), and what the view does with it: its own controls for code blocks, the caller's for
// images, links handed to the caller, HTML never rendered.

#include "test_registry.h"
#include "ui/markdown/code_block.h"
#include "ui/markdown/markdown_document.h"
#include "ui/markdown/markdown_view.h"
#include "ui/markdown/syntax_text.h"
#include "ui/theme.h"

#include <QLabel>
#include <QTest>

class MarkdownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In the expected dumps a real newline separates blocks, two spaces of indent mark one level
    // of nesting, and a break inside a block's text is written as a backslash and an n, hence the
    // doubled backslashes in these literals.
    void tree_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tree");
        QTest::newRow("paragraph") << "Hello world"
                                   << "p: Hello world";
        // CommonMark leaves a single newline as a soft break, often shown as a space; here it
        // gives the same tree as the two-space hard break in the next row.
        QTest::newRow("a single line break is a line break") << "one\ntwo"
                                                             << "p: one\\ntwo";
        QTest::newRow("hard break") << "one  \ntwo"
                                    << "p: one\\ntwo";
        QTest::newRow("blank line: two paragraphs") << "one\n\ntwo"
                                                    << "p: one\np: two";
        QTest::newRow("inline styles") << "**bold** _it_ ~~gone~~ `x < y`"
                                       << "p: **bold** _it_ ~~gone~~ `x < y`";
        // The dump closes and reopens the marks for each run of text. "a " is bold and "b" is bold
        // italic, so the bold ends after "a " and starts again, which puts four asterisks in a
        // row.
        QTest::newRow("nested styles") << "***both*** **a _b_**"
                                       << "p: **_both_** **a ****_b_**";
        QTest::newRow("link") << "see [the site](https://a.example/x?q=1)"
                              << "p: see [the site](https://a.example/x?q=1)";
        QTest::newRow("styled link text") << "[**bold** link](https://a.example)"
                                          << "p: [**bold** link](https://a.example)";
        QTest::newRow("autolink") << "go to https://a.example/x now"
                                  << "p: go to [https://a.example/x](https://a.example/x) now";
        QTest::newRow("inline html stays literal text") << "a <b>bold</b> <img src=x onerror=alert(1)> c"
                                                        << "p: a <b>bold</b> <img src=x onerror=alert(1)> c";
        // Entities are decoded, so the <b> in the dump is plain characters and not a tag.
        QTest::newRow("entities are text") << "&lt;b&gt; &amp;"
                                           << "p: <b> &";
        QTest::newRow("heading") << "# Title\n### Small"
                                 << "h1: Title\nh3: Small";
        QTest::newRow("fenced code keeps the language as written") << "```Python\nprint(1)\n\nprint(2)\n```"
                                                                   << "code[Python]: print(1)\\n\\nprint(2)";
        QTest::newRow("fence without info") << "```\nx = 1\n```"
                                            << "code[]: x = 1";
        // Only js is kept from the info string; the title after it is dropped. Tildes fence code
        // just as backticks do.
        QTest::newRow("info string: its first word") << "~~~js title=\"a\"\nlet a;\n~~~"
                                                     << "code[js]: let a;";
        // The four spaces of indent are removed from each line, and the language is empty because
        // indented code has nowhere to name one.
        QTest::newRow("indented code") << "    let x = 1;\n    x"
                                       << "code[]: let x = 1;\\nx";
        QTest::newRow("unclosed fence runs to the end") << "```sh\nls\n"
                                                        << "code[sh]: ls";
        // The two tags stand on adjacent lines with no blank line between them, so they form one
        // block, kept exactly as written.
        QTest::newRow("literal markup block is xml code") << "<p>Hello <b>there</b></p>\n<div>x</div>"
                                                          << "code[xml]: <p>Hello <b>there</b></p>\\n<div>x</div>";
        // The script block ends at its closing tag, so the text after it is an ordinary paragraph
        // again.
        QTest::newRow("script block is code too") << "<script>alert(1)</script>\n\nafter"
                                                  << "code[xml]: <script>alert(1)</script>\np: after";
        QTest::newRow("bullet list") << "- a\n- b"
                                     << "ul\n  item\n    p: a\n  item\n    p: b";
        QTest::newRow("ordered list keeps its start") << "3. x\n4. y"
                                                      << "ol 3\n  item\n    p: x\n  item\n    p: y";
        // The nested list is a child of the item, next to the item's paragraph, not a second list
        // at the top level.
        QTest::newRow("nested list") << "- a\n  - b"
                                     << "ul\n  item\n    p: a\n    ul\n      item\n        p: b";
        QTest::newRow("task list") << "- [x] done\n- [ ] todo"
                                   << "ul\n  item [x]\n    p: done\n  item [ ]\n    p: todo";
        QTest::newRow("quote") << "> quoted\n> more"
                               << "quote\n  p: quoted\\nmore";
        QTest::newRow("code in a quote") << "> ```c\n> int x;\n> ```"
                                         << "quote\n  code[c]: int x;";
        // In the dump ^ marks a centred cell, > a right-aligned one, and a plain cell has no
        // alignment given. The delimiter row sets these per column, for the header and the body
        // alike.
        QTest::newRow("table with alignments")
            << "| a | b | c |\n|:-:|--:|---|\n| 1 | **2** | `3` |"
            << "table\n  header\n    cell^: a\n    cell>: b\n    cell: c\n  row\n    cell^: 1\n    cell>: **2**\n"
               "    cell: `3`";
        // The image becomes a block between two paragraphs, and the spaces that touched it are
        // trimmed: "before " ends as "before".
        QTest::newRow("image cuts its paragraph")
            << "before ![alt text](https://img.example/a.png \"T\") after"
            << "p: before\nimage https://img.example/a.png \"T\": alt text\np: after";
        // No empty paragraphs are left around a lone image. The dump ends in a space because the
        // description after the colon is empty.
        QTest::newRow("image alone") << "![](https://img.example/a.png)"
                                     << "image https://img.example/a.png: ";
        QTest::newRow("rule") << "a\n\n---\n\nb"
                              << "p: a\nrule\np: b";
        QTest::newRow("empty") << ""
                               << "";
    }
    void tree() {
        QFETCH(QString, text);
        QFETCH(QString, tree);
        QCOMPARE(markdown::dump(markdown::parse(text)), tree);
    }

    // Where literal markup blocks are not taken as code (social posts), they are literal text.
    void literalMarkupWithoutTheSyntax() {
        // With the default options the same markup gives an xml code block, as the table above
        // shows; with the flag off it is a paragraph whose tags are literal characters.
        const auto document = markdown::parse(QStringLiteral("<p>Hi</p>\n\ntext"), {.literalMarkupBlocks = false});
        QCOMPARE(markdown::dump(document), QStringLiteral("p: <p>Hi</p>\np: text"));
    }

    // Code blocks and literal markup blocks become code block controls, in order; the header shows
    // the language as written, or "Code".
    void codeBlocksAreControls() {
        QWidget window;
        // The theme is installed on the window before the view is created as its child. The window
        // owns the view, so the view goes when the window leaves scope.
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *view = new MarkdownView({}, &window);
        // One block of each source: a fence, literal markup and indented code. The blank line
        // before the indented line matters, since without it that line would still belong to the
        // markup block.
        view->setMarkdown(QStringLiteral("Intro\n\n```Python\nprint(1)\n```\n\n<p>Hello</p>\n\n    plain\n"));
        window.resize(500, 400);
        window.show();
        // No layout manager sizes the view, so its height is asked for at the same width it is
        // given.
        view->resize(480, view->heightForWidth(480));
        const auto widgets = view->blockWidgets();
        QCOMPARE(widgets.size(), 3);
        const QStringList headers{QStringLiteral("Python"), QStringLiteral("xml"), QStringLiteral("Code")};
        const QStringList codes{QStringLiteral("print(1)"), QStringLiteral("<p>Hello</p>"), QStringLiteral("plain")};
        // Starting at 0 also checks the first block: "Intro" stands above it, so its top must be
        // greater than 0.
        int previousBottom = 0;
        for (int i = 0; i < widgets.size(); ++i) {
            auto *block = qobject_cast<CodeBlock *>(widgets[i]);
            QVERIFY(block);
            QCOMPARE(block->code(), codes[i]);
            // Relies on the header's language label being the first QLabel among the block's
            // children; a label created before it would break this check.
            QCOMPARE(block->findChildren<QLabel *>().first()->text(), headers[i]);
            QVERIFY(!block->accessibleName().isEmpty());
            // Stacked in order, each as wide as the view.
            QVERIFY(block->geometry().top() > previousBottom);
            QCOMPARE(block->width(), 480);
            previousBottom = block->geometry().bottom();
        }
        QVERIFY(view->heightForWidth(480) > previousBottom);
    }

    // Images go through the caller's builder; without a control the description links to the image.
    void imagesThroughTheCallersBuilder() {
        QStringList asked;
        MarkdownView::Options options;
        // Captures asked by reference, and onLink captures opened the same way, so both lists are
        // declared before the view and outlive it.
        options.images = [&](const markdown::Block &image, QWidget *parent) -> QWidget * {
            asked.append(image.url + u' ' + markdown::plainText(image.inlines));
            // Returning null declines the image, which leads to the link fallback checked below.
            // The other image gets a label parented to the widget passed in, which then owns it.
            if (image.url.endsWith(QLatin1String(".gif"))) return nullptr;
            auto *label = new QLabel(QStringLiteral("image"), parent);
            label->setFixedSize(120, 80);
            return label;
        };
        QStringList opened;
        options.onLink = [&](const QString &target) { opened.append(target); };
        MarkdownView view(options);
        view.setMarkdown(QStringLiteral("![cat](https://img.example/cat.png)\n\n![dog](https://img.example/dog.gif)"));
        view.resize(400, view.heightForWidth(400));
        view.show();
        // Exact equality also shows that the builder ran once per image, in document order,
        // despite the height query, resize and show before it.
        QCOMPARE(asked, (QStringList{QStringLiteral("https://img.example/cat.png cat"),
                                     QStringLiteral("https://img.example/dog.gif dog")}));
        QCOMPARE(view.blockWidgets().size(), 1);
        QCOMPARE(view.blockWidgets().first()->size(), QSize(120, 80));
        const QRect link = view.linkRect(QStringLiteral("https://img.example/dog.gif"));
        QVERIFY(!link.isEmpty());
        // The cat label is 80 pixels high and comes first, so the dog link has to start at or
        // below that.
        QVERIFY(link.top() >= 80);
        QTest::mouseClick(&view, Qt::LeftButton, {}, link.center());
        QCOMPARE(opened, QStringList{QStringLiteral("https://img.example/dog.gif")});
    }

    // A click on a link hands its target to the caller and opens nothing; text beside it is no link.
    void linksGoToTheHandler() {
        QStringList opened;
        MarkdownView view({.onLink = [&](const QString &target) { opened.append(target); }});
        view.setMarkdown(QStringLiteral("Read **[the guide](https://a.example/guide)** first, then\nask."));
        view.resize(400, view.heightForWidth(400));
        view.show();
        const QRect link = view.linkRect(QStringLiteral("https://a.example/guide"));
        QVERIFY(!link.isEmpty());
        QCOMPARE(view.linkAt(link.center()), QStringLiteral("https://a.example/guide"));
        // 30 pixels past the link's right edge is still on the same line, within the words that
        // follow it.
        QCOMPARE(view.linkAt(QPoint(link.right() + 30, link.center().y())), QString());
        // The click beside the link comes first, while the list is still empty; after a real hit,
        // a stray entry would be harder to tell apart.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(link.right() + 30, link.center().y()));
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(&view, Qt::LeftButton, {}, link.center());
        QCOMPARE(opened, QStringList{QStringLiteral("https://a.example/guide")});
    }

    // A long text is laid out down to what can be in view, and the rest on the event loop: a code
    // block below shows once its block is laid out, the height ends as a whole layout gives it, and
    // a hit test far below finds its link at once.
    void longTextLaysOutWhatCanBeInViewFirst() {
        // Each paragraph is followed by an empty string, so joining with newlines puts a blank
        // line between blocks. The code block and the link come after 400 paragraphs, far below
        // the 600 pixel window.
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << QStringLiteral("Paragraph %1 with a few words, long enough to wrap on a narrow view.").arg(i) << QString();
        lines << QStringLiteral("```\ncode\n```") << QString() << QStringLiteral("[last](https://a.example/last)");
        const QString text = lines.join(u'\n');

        QWidget window;
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(420, 600);
        auto *view = new MarkdownView({}, &window);
        view->setMarkdown(text);
        view->resize(400, view->heightForWidth(400));
        window.show();
        // Must be checked before anything runs the event loop, because the remaining layout is
        // done there. The code block's control already exists at this point but stays hidden.
        QVERIFY(!view->layoutComplete());
        // value(0) gives null on an empty list instead of asserting, so the check below reports a
        // failure and ends the test.
        QWidget *code = view->blockWidgets().value(0);
        QVERIFY(code);
        QVERIFY(code->isHidden());

        // QTRY_VERIFY runs the event loop while it waits, which lets the remaining blocks be laid
        // out.
        QTRY_VERIFY(view->layoutComplete());
        // The same text in the same theme, laid out whole at once.
        auto *whole = new MarkdownView({}, &window);
        whole->setMarkdown(text);
        // The height of 10 does not matter, since asking for the last link forces the whole
        // layout. The explicit show is needed because a child added to a window already visible
        // stays hidden.
        whole->resize(400, 10);
        whole->show();
        const QRect link = whole->linkRect(QStringLiteral("https://a.example/last")); // lays out every block
        QVERIFY(!link.isEmpty());
        QVERIFY(whole->layoutComplete());
        // Layout in steps must add up to the same height as layout in one go, or the text would
        // shift as it is filled in.
        QCOMPARE(view->heightForWidth(400), whole->heightForWidth(400));
        QVERIFY(!code->isHidden());
        // Layout is complete here, but the control may become visible only once the event loop
        // runs, so this waits; the geometry is compared after that.
        QTRY_VERIFY(!whole->blockWidgets().value(0)->isHidden());
        QCOMPARE(code->geometry(), whole->blockWidgets().value(0)->geometry());

        auto *far = new MarkdownView({}, &window);
        far->setMarkdown(text);
        far->resize(400, 10);
        // The point comes from the other view and holds here because text, width and theme are the
        // same. It lies far outside this view's 10 pixel height, and the view was never shown, yet
        // the link must be found without running the event loop.
        QCOMPARE(far->linkAt(link.center()), QStringLiteral("https://a.example/last"));
    }

    // Narrower views wrap paragraphs onto more lines; the line break of the text always breaks.
    void heightFollowsWidth() {
        MarkdownView view;
        view.setMarkdown(
            QStringLiteral("A sentence long enough to wrap on a narrow view, and then some more words.\nNext"));
        // At 2000 pixels the sentence should fit on one line, leaving two lines because of the
        // written break; at 120 the sentence wraps and the text grows taller.
        const int wide = view.heightForWidth(2000);
        const int narrow = view.heightForWidth(120);
        QVERIFY(narrow > wide);
        MarkdownView single;
        single.setMarkdown(QStringLiteral("Short"));
        // Compares the two-line text with a one-line text at the same ample width, so the extra
        // height can come only from the newline and not from wrapping.
        QVERIFY(wide > single.heightForWidth(2000));
    }
};

ORVEL_TEST(MarkdownTest)
#include "markdown_test.moc"
