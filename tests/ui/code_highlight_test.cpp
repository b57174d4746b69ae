// Code blocks and syntax highlighting: which texts are highlighted, the colours tokens get in each
// brightness, the highlighter thread dropping results nobody waits for any more, and the code
// block's header and copy action.

#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/markdown/code_block.h"
#include "ui/markdown/code_highlighter.h"
#include "ui/markdown/syntax_text.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QClipboard>
#include <QJSEngine>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <atomic>
#include <memory>

using theme::Brightness;

namespace {

// The colour the spans give the first occurrence of a fragment, or an invalid colour when none.
QColor colourOf(const QList<QTextLayout::FormatRange> &spans, const QString &code, const QString &fragment) {
    const auto at = code.indexOf(fragment);
    for (const auto &span : spans) {
        if (span.start <= at && at + fragment.size() <= span.start + span.length)
            return span.format.foreground().color();
    }
    return {};
}

// Highlights on the process's highlighter and waits for the answer.
std::optional<syntax_highlight::Tokens> highlightOnWorker(const QString &code, const QString &language) {
    QObject context;
    bool answered = false;
    std::optional<syntax_highlight::Tokens> result;
    auto ticket = CodeHighlighter::instance()->highlight(code, language, &context,
                                                         [&](std::optional<syntax_highlight::Tokens> tokens) {
                                                             result = std::move(tokens);
                                                             answered = true;
                                                         });
    testing_support::waitUntil([&] { return answered; }, "the highlighter's answer", std::chrono::seconds(60));
    return result;
}

} // namespace

class CodeHighlightTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HighlightEngine> _engine;

private Q_SLOTS:
    void initTestCase() {
        _engine = std::make_unique<HighlightEngine>();
        QCOMPARE(_engine->loadError(), QString());
    }

    void whatIsHighlighted_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("capitalised") << "Python" << 10 << "python" << true;
        QTest::newRow("class prefix") << " language-Rust " << 10 << "rust" << true;
        QTest::newRow("no language") << "" << 10 << "" << false;
        QTest::newRow("text") << "  TEXT " << 10 << "" << false;
        QTest::newRow("plain") << "Plain" << 10 << "" << false;
        QTest::newRow("at the limit") << "json" << 65536 << "json" << true;
        QTest::newRow("past the limit") << "json" << 65537 << "json" << false;
    }
    void whatIsHighlighted() {
        QFETCH(QString, language);
        QFETCH(int, length);
        QFETCH(QString, name);
        QFETCH(bool, highlighted);
        QCOMPARE(syntax_text::languageName(language), name);
        QCOMPARE(syntax_text::highlighted(QString(length, u'1'), language), highlighted);
    }

    // Token classes take the GitHub colours of the brightness, scopes with dots included; nested
    // scopes take the innermost colour.
    void tokenColours_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<uint>("light");
        QTest::addColumn<uint>("dark");
        const QString python = QStringLiteral("def area(r):\n    return 3.14 * r  # circle\n");
        QTest::newRow("keyword") << "python" << python << "def" << 0xFFD73A49u << 0xFFFF7B72u;
        QTest::newRow("title.function_") << "python" << python << "area" << 0xFF6F42C1u << 0xFFD2A8FFu;
        QTest::newRow("number") << "python" << python << "3.14" << 0xFF005CC5u << 0xFF79C0FFu;
        QTest::newRow("comment") << "python" << python << "# circle" << 0xFF6A737Du << 0xFF8B949Eu;
        QTest::newRow("string") << "javascript"
                                << "const s = 'hi';"
                                << "'hi'" << 0xFF032F62u << 0xFFA5D6FFu;
        QTest::newRow("built_in") << "python"
                                  << "print(len(x))"
                                  << "len" << 0xFFE36209u << 0xFFFFA657u;
        QTest::newRow("variable.language_") << "javascript"
                                            << "console.log(1)"
                                            << "console" << 0xFFD73A49u << 0xFFFF7B72u;
        QTest::newRow("tag name") << "xml"
                                  << "<p class=\"x\">hi</p>"
                                  << "p" << 0xFF22863Au << 0xFF7EE787u;
        QTest::newRow("attribute") << "xml"
                                   << "<p class=\"x\">hi</p>"
                                   << "class" << 0xFF005CC5u << 0xFF79C0FFu;
        QTest::newRow("title.class_") << "java"
                                      << "class Shape {}"
                                      << "Shape" << 0xFF6F42C1u << 0xFFD2A8FFu;
        QTest::newRow("meta keyword") << "cpp"
                                      << "#include <vector>\n"
                                      << "include" << 0xFFD73A49u << 0xFFFF7B72u;
        QTest::newRow("meta string") << "cpp"
                                     << "#include <vector>\n"
                                     << "<vector>" << 0xFF032F62u << 0xFFA5D6FFu;
        QTest::newRow("alias") << "js"
                               << "let x = 1;"
                               << "let" << 0xFFD73A49u << 0xFFFF7B72u;
        QTest::newRow("non-ASCII name (property escape)") << "python"
                                                          << "def café():\n    pass"
                                                          << "café" << 0xFF6F42C1u << 0xFFD2A8FFu;
    }
    void tokenColours() {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QString, fragment);
        QFETCH(uint, light);
        QFETCH(uint, dark);
        const auto lightSpans = syntax_text::codeSpans(*_engine, code, language, Brightness::Light);
        const auto darkSpans = syntax_text::codeSpans(*_engine, code, language, Brightness::Dark);
        QVERIFY(lightSpans && darkSpans);
        QCOMPARE(colourOf(*lightSpans, code, fragment).rgba(), light);
        QCOMPARE(colourOf(*darkSpans, code, fragment).rgba(), dark);
    }

    // Unknown languages and texts the highlighter cannot give back stay unstyled, without an error.
    void unstyledFallbacks() {
        QVERIFY(!syntax_text::codeSpans(*_engine, QStringLiteral("x = 1"), QStringLiteral("nosuchlanguage"),
                                        Brightness::Light));
        QVERIFY(!syntax_text::codeSpans(*_engine, QString(65537, u'1'), QStringLiteral("json"), Brightness::Light));
        QVERIFY(syntax_text::codeSpans(*_engine, QString(65536, u'1'), QStringLiteral("json"), Brightness::Light));
        // Runs that do not cover the text exactly are refused.
        const QString runs = QStringLiteral(R"({"scopes":["","keyword"],"runs":[3,1,2,0]})");
        QVERIFY(syntax_highlight::tokensFromJson(runs, 5));
        QVERIFY(!syntax_highlight::tokensFromJson(runs, 6));
        QVERIFY(!syntax_highlight::tokensFromJson(runs, 4));
        QVERIFY(!syntax_highlight::tokensFromJson(QStringLiteral(R"({"scopes":[""],"runs":[3,1]})"), 3));
        QVERIFY(!syntax_highlight::tokensFromJson(QStringLiteral(R"({"scopes":[""],"runs":[0,0,3,0]})"), 3));
        QVERIFY(!syntax_highlight::tokensFromJson(QStringLiteral("not json"), 3));
    }

    // Property escapes become classes the engine understands, inside and outside a class, in a
    // pattern and in a string.
    void propertyEscapes_data() {
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QString>("matching");
        QTest::addColumn<QString>("other");
        QTest::newRow("in a class") << R"(/^[\p{L}_]+$/u)"
                                    << "Ωmé_ga"
                                    << "a1";
        QTest::newRow("outside a class") << R"(/^[\p{XID_Start}_]\p{XID_Continue}*$/u)"
                                         << "café2"
                                         << "2café";
        QTest::newRow("in a string") << R"(new RegExp("^(\\p{S}|\\p{P})+$", "u"))"
                                     << "+-€"
                                     << "+a";
    }
    void propertyEscapes() {
        QFETCH(QString, grammar);
        QFETCH(QString, matching);
        QFETCH(QString, other);
        QJSEngine engine;
        const QJSValue pattern = engine.evaluate(syntax_highlight::expandPropertyEscapes(grammar));
        QVERIFY2(!pattern.isError(), qPrintable(pattern.toString()));
        QJSValue test = pattern.property(QStringLiteral("test"));
        QVERIFY(test.callWithInstance(pattern, {matching}).toBool());
        QVERIFY(!test.callWithInstance(pattern, {other}).toBool());
    }

    // SyntaxText highlights once per code and language; a theme switch recolours the kept tokens
    // without asking the highlighter again.
    void syntaxTextRecoloursWithTheTheme() {
        QWidget window;
        auto *scope = theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(Brightness::Light)));
        auto *text = new SyntaxText(&window);
        QSignalSpy changed(text, &SyntaxText::highlightChanged);
        const QString code = QStringLiteral("def f():\n    return 1\n");
        const int before = CodeHighlighter::instance()->requestCount();
        text->setCode(code, QStringLiteral("Python"));
        QTRY_VERIFY_WITH_TIMEOUT(text->tokens().has_value(), 60000);
        QCOMPARE(text->colouredFor(), Brightness::Light);
        QCOMPARE(colourOf(text->spans(), code, QStringLiteral("def")).rgba(), 0xFFD73A49u);
        QCOMPARE(text->font().pixelSize() > 0 || text->document()->defaultFont().pixelSize() == 12, true);

        scope->setTheme(theme::desktopTheme(theme::orvelTheme(Brightness::Dark)));
        QCOMPARE(text->colouredFor(), Brightness::Dark);
        QCOMPARE(colourOf(text->spans(), code, QStringLiteral("def")).rgba(), 0xFFFF7B72u);
        text->setCode(code, QStringLiteral("Python"));
        QCOMPARE(CodeHighlighter::instance()->requestCount(), before + 1);
        QCOMPARE(changed.count(), 2);
        // The document carries the formats.
        const QTextBlock first = text->document()->firstBlock();
        QVERIFY(!first.layout()->formats().isEmpty());

        // Another language highlights again; "text" clears the colours.
        text->setCode(code, QStringLiteral("text"));
        QVERIFY(!text->tokens());
        QVERIFY(text->spans().isEmpty());
        QVERIFY(first.layout()->formats().isEmpty());
    }

    // A result that arrives after a newer request, or after its widget went, is dropped; the
    // highlighter goes on serving the requests after it.
    void lateResultsAreDropped() {
        // Seconds inside one regular expression of the JavaScript grammar.
        const QString slow(16000, u'a');
        QObject gone;
        auto *goneContext = new QObject(&gone);
        bool staleAnswered = false;
        auto stale = CodeHighlighter::instance()->highlight(slow, QStringLiteral("javascript"), goneContext,
                                                            [&](auto) { staleAnswered = true; });
        delete goneContext;
        bool cancelledAnswered = false;
        auto cancelled = CodeHighlighter::instance()->highlight(QStringLiteral("let a;"), QStringLiteral("javascript"),
                                                                &gone, [&](auto) { cancelledAnswered = true; });
        cancelled->cancelled = true;

        // A SyntaxText asked twice shows the second code's tokens only.
        SyntaxText text;
        QSignalSpy changed(&text, &SyntaxText::highlightChanged);
        text.setCode(QStringLiteral("let first = 1;"), QStringLiteral("javascript"));
        text.setCode(QStringLiteral("const second = 'two';"), QStringLiteral("javascript"));
        QTRY_VERIFY_WITH_TIMEOUT(text.tokens().has_value(), 120000);
        const auto &runs = text.tokens()->runs;
        QCOMPARE(runs.last().start + runs.last().length, int(QStringLiteral("const second = 'two';").size()));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!staleAnswered);
        QVERIFY(!cancelledAnswered);

        // A widget destroyed while its request runs is never called back.
        auto *doomed = new SyntaxText();
        doomed->setCode(slow, QStringLiteral("javascript"));
        delete doomed;
        QVERIFY(highlightOnWorker(QStringLiteral("x"), QStringLiteral("javascript")));
    }

    // Quitting while a request holds the worker (as one regular expression can, for seconds, past
    // any interrupt) returns at once: the request is left to end on its own, nobody is called back
    // with its result, and the next highlighter made in the process works.
    void quittingDoesNotWaitForARunningRequest() {
        QVERIFY(highlightOnWorker(QStringLiteral("x"), QStringLiteral("javascript"))); // the engine is loaded
        struct Hold {
            QSemaphore entered;
            QSemaphore release;
            std::atomic<bool> returned{false};
        };
        auto hold = std::make_shared<Hold>();
        CodeHighlighter::instance()->setRequestStartHook([hold] {
            hold->entered.release();
            // Bounded, so that a quit that waits fails the test below instead of hanging it.
            hold->release.tryAcquire(1, 60000);
            hold->returned = true;
        });
        QObject context;
        bool answered = false;
        CodeHighlighter::instance()->highlight(QStringLiteral("let a = 1;"), QStringLiteral("javascript"), &context,
                                               [&](auto) { answered = true; });
        QVERIFY(hold->entered.tryAcquire(1, 60000));

        CodeHighlighter::shutDown();
        QVERIFY2(!hold->returned, "quitting waited for the running request");

        hold->release.release();
        QTRY_VERIFY(hold->returned.load());
        // Released, the thread ends on its own.
        QTRY_COMPARE(CodeHighlighter::threadsLeftRunning(), 0);
        // Its result, if any, would be posted right after: a fresh highlighter's answer comes later.
        QVERIFY(highlightOnWorker(QStringLiteral("let b;"), QStringLiteral("javascript")));
        QVERIFY(!answered);
    }

    void codeBlockHeaderAndCopy() {
        QWidget window;
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(Brightness::Light)));
        auto *block = new CodeBlock(QStringLiteral("a\nb"), QString(), &window);
        window.show();
        QCOMPARE(block->findChild<QLabel *>()->text(), QStringLiteral("Code"));
        QCOMPARE(block->copyButton()->text(), QStringLiteral("Copy"));
        QVERIFY(!block->accessibleName().isEmpty());
        // Reachable and pressed from the keyboard.
        QCOMPARE(block->copyButton()->focusPolicy(), Qt::StrongFocus);
        block->copyButton()->setFocus();
        QTest::keyClick(block->copyButton(), Qt::Key_Space);
        QTRY_VERIFY(block->copied());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
        QCOMPARE(block->copyButton()->text(), QStringLiteral("Copied"));
        QCOMPARE(block->copyButton()->accessibleName(), QStringLiteral("Copied"));
        // Rebuilt with the same code it stays copied; other code clears it.
        block->setCode(QStringLiteral("a\nb"), QStringLiteral("Python"));
        QVERIFY(block->copied());
        QCOMPARE(block->findChild<QLabel *>()->text(), QStringLiteral("Python"));
        block->setCode(QStringLiteral("c"), QStringLiteral("Python"));
        QVERIFY(!block->copied());
        QCOMPARE(block->copyButton()->text(), QStringLiteral("Copy"));
    }

    // The body shows every line up to 300 pixels, then scrolls.
    void codeBlockBodyHeight() {
        QWidget window;
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(Brightness::Light)));
        auto *small = new CodeBlock(QStringLiteral("one line"), QString(), &window);
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        auto *large = new CodeBlock(lines.join(u'\n'), QString(), &window);
        QVERIFY(small->body()->height() < CodeBlock::kMaxBodyHeight);
        QVERIFY(small->body()->height() >= small->body()->contentHeight());
        QCOMPARE(large->body()->height(), CodeBlock::kMaxBodyHeight);
        QVERIFY(large->heightForWidth(300) > CodeBlock::kMaxBodyHeight);
    }
};

ORVEL_TEST(CodeHighlightTest)
#include "code_highlight_test.moc"
