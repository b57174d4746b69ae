// The rich-text editor's per-block texts and its part-by-part fill, against the whole-document
// conversions they stand in for: after every edit of a corpus, the kept delta JSON text and HTML
// must equal what converting the whole document gives (a block the cache failed to read again
// shows here as a stale line); a filled document must equal the one loaded at once.

#include "core/projects/project_document_format.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/rich_text_document.h"
#include "ui/rich_text_editor.h"
#include "wait.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <functional>

using testing_support::wait;

using CacheEdit = std::function<void(RichTextEditor &)>;
using CacheEdits = QList<CacheEdit>;
Q_DECLARE_METATYPE(CacheEdits)
Q_DECLARE_METATYPE(Json)

#ifndef Q_MOC_RUN
namespace {

Json parse(const char *text) { return Json::parse(text); }

QTextCursor cursorOver(RichTextEditor &editor, int from, int to) {
    QTextCursor cursor(editor.document());
    const int last = editor.document()->characterCount() - 1;
    cursor.setPosition(std::clamp(from, 0, last));
    cursor.setPosition(std::clamp(to, 0, last), QTextCursor::KeepAnchor);
    return cursor;
}

// Offsets count from the document's end when negative (-1: before the final line end).
int at(RichTextEditor &editor, int offset) { return offset >= 0 ? offset : editor.document()->characterCount() + offset; }

CacheEdit typeAt(int offset, QString text) {
    return [offset, text](RichTextEditor &editor) {
        QTextCursor cursor = cursorOver(editor, at(editor, offset), at(editor, offset));
        cursor.insertText(text, rich_text_document::textFormat(cursor.charFormat()));
    };
}
CacheEdit removeRange(int from, int to) {
    return [from, to](RichTextEditor &editor) { cursorOver(editor, at(editor, from), at(editor, to)).removeSelectedText(); };
}
CacheEdit formatRange(int from, int to, std::string name, Json value) {
    return [from, to, name, value](RichTextEditor &editor) {
        editor.setTextCursor(cursorOver(editor, at(editor, from), at(editor, to)));
        editor.format(name, value);
    };
}
CacheEdit keyAt(int offset, Qt::Key key) {
    return [offset, key](RichTextEditor &editor) {
        editor.setTextCursor(cursorOver(editor, at(editor, offset), at(editor, offset)));
        QTest::keyClick(&editor, key);
    };
}
CacheEdit embedAt(int offset, Json embed) {
    return [offset, embed](RichTextEditor &editor) { editor.insertEmbed(at(editor, offset), embed); };
}
CacheEdit undo() {
    return [](RichTextEditor &editor) { editor.undo(); };
}

const Json kDivider = parse(R"({"image":"orvel-divider"})");
const Json kPicture = parse(R"({"image":"https://cdn.example.test/a.png"})");

// A document of many lines of every kind, as a long one is.
Json longDocument(int sections) {
    delta::Builder builder;
    for (int i = 0; i < sections; ++i) {
        builder.text("Section " + std::to_string(i));
        builder.endLine(Json{{"header", 2}});
        builder.text("Plain text of section " + std::to_string(i) + ", with ");
        builder.text("bold", Json{{"bold", true}});
        builder.text(" and a \"quoted\" \\ word.");
        builder.endLine();
        builder.text("Another plain line.");
        builder.endLine();
        builder.text("first item");
        builder.endLine(Json{{"list", "bullet"}});
        builder.text("second item");
        builder.endLine(Json{{"list", "bullet"}});
        if (i % 3 == 0) {
            builder.text("let x = 1;");
            builder.endLine(Json{{"code-block", true}});
            builder.endLine(Json{{"code-block", true}});
            builder.embed(kDivider);
            builder.endLine();
        }
        builder.text("a quote");
        builder.endLine(Json{{"blockquote", true}});
    }
    return builder.finish();
}

// Each line's number in its list (-1 outside lists): a list split in two starts counting again.
QList<int> listNumbers(const QTextDocument &document) {
    QList<int> numbers;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        numbers << (block.textList() ? block.textList()->itemNumber(block) : -1);
    return numbers;
}

// The same as the delta means it: consecutive lines of one list kind are one list.
QList<int> listNumbers(const Json &delta) {
    QList<int> numbers;
    Json previous;
    for (const delta::Line &line : delta::lines(delta::normalize(delta))) {
        const Json kind = line.attributes.value(delta::kList, Json());
        numbers << (kind.is_null() ? -1 : (kind == previous ? numbers.back() + 1 : 0));
        previous = kind;
    }
    return numbers;
}

} // namespace
#endif

class RichTextCacheTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // After every edit the kept delta JSON text and HTML are those of the whole document, for the
    // default writer in the e-mail preset and for a project document's writer (dividers).
    void keptTextsFollowEveryEdit_data();
    void keptTextsFollowEveryEdit();
    // A fill gives the document setDelta gives, also where a list, a quote or a code block
    // spans the parts; it is no undo step, and undo works again once it is done.
    void aFillGivesTheSameDocument_data();
    void aFillGivesTheSameDocument();
    // A fill goes in a part per turn; a setDelta while it runs replaces it for good.
    void aFillGoesInPartsAndCanBeReplaced();
};

#ifndef Q_MOC_RUN
void RichTextCacheTest::keptTextsFollowEveryEdit_data() {
    QTest::addColumn<Json>("start");
    QTest::addColumn<CacheEdits>("edits");

    const Json plainLines = parse(R"([{"insert":"one\ntwo\nthree\n"}])");
    QTest::newRow("typing into plain lines merged in one operation")
        << plainLines
        << CacheEdits{typeAt(7, QStringLiteral("X")), typeAt(8, QStringLiteral("Y")),
                      typeAt(0, QStringLiteral("\"quote\" \\ é 😀\ttab")), removeRange(0, 3)};
    QTest::newRow("Enter and Backspace across a heading")
        << parse(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},{"insert":"body\nmore\n"}])")
        << CacheEdits{keyAt(2, Qt::Key_Return), keyAt(3, Qt::Key_Backspace), keyAt(6, Qt::Key_Backspace), undo(), undo(),
                      keyAt(-1, Qt::Key_Return), typeAt(-1, QStringLiteral("last"))};
    QTest::newRow("marks across lines")
        << plainLines
        << CacheEdits{formatRange(1, 9, delta::kBold, true), formatRange(2, 3, delta::kItalic, true),
                      formatRange(4, 7, delta::kLink, "https://x.test/?a=\"b\""), formatRange(0, 14, delta::kBold, nullptr),
                      undo()};
    QTest::newRow("line kinds changed and continued")
        << parse(R"([{"insert":"a\nb\nc\nd\ne\n"}])")
        << CacheEdits{formatRange(2, 2, delta::kHeader, 2),
                      formatRange(0, 2, delta::kList, "bullet"),
                      keyAt(1, Qt::Key_Return),
                      typeAt(2, QStringLiteral("new item")),
                      formatRange(-4, -4, delta::kList, "ordered"),
                      formatRange(-4, -1, delta::kCodeBlock, true),
                      formatRange(0, 0, delta::kBlockquote, true),
                      formatRange(0, 30, delta::kList, nullptr),
                      formatRange(0, 30, delta::kCodeBlock, nullptr)};
    QTest::newRow("a code block's empty last line")
        << parse(R"([{"insert":"a"},{"insert":"\n\n","attributes":{"code-block":true}},{"insert":"b"},{"insert":"\n\n","attributes":{"code-block":true}}])")
        << CacheEdits{typeAt(2, QStringLiteral("x")), removeRange(2, 3), keyAt(-1, Qt::Key_Return), removeRange(-2, -1),
                      removeRange(-3, -1)};
    QTest::newRow("dividers and pictures inside lines")
        << parse(R"([{"insert":"before after"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"tail\n"}])")
        << CacheEdits{embedAt(6, kDivider), embedAt(2, kPicture), embedAt(-1, kDivider), removeRange(7, 8),
                      embedAt(0, parse(R"({"image":"UNSAFE:Orvel-Divider"})")), undo()};
    QTest::newRow("several lines at once, and line breaks inside a line")
        << plainLines
        << CacheEdits{typeAt(4, QStringLiteral("x\ny\nz")), formatRange(0, 0, delta::kHeader, 1),
                      typeAt(1, QStringLiteral("a\u2028b")), removeRange(1, 12)};
    QTest::newRow("a long document edited at its end and in its middle")
        << longDocument(60)
        << CacheEdits{typeAt(-1, QStringLiteral("x")), keyAt(-1, Qt::Key_Return), typeAt(-1, QStringLiteral("new line")),
                      typeAt(900, QStringLiteral("middle")), keyAt(1500, Qt::Key_Return), keyAt(1501, Qt::Key_Backspace),
                      removeRange(2000, 2600), formatRange(100, 3000, delta::kUnderline, true), undo(), undo()};
}

void RichTextCacheTest::keptTextsFollowEveryEdit() {
    QFETCH(Json, start);
    QFETCH(CacheEdits, edits);
    // The same edits on two editors, one per writer: each keeps its own lines.
    RichTextEditor project;
    project.setLineHtmlWriter(project_document::projectLineHtml);
    RichTextEditor mail;
    mail.setLineHtmlWriter({}, delta_html::Preset::Email);
    int step = 0;
    const auto check = [&] {
        for (RichTextEditor *editor : {&project, &mail}) {
            const Json whole = rich_text_document::toDelta(*editor->document());
            QCOMPARE(editor->deltaText(), delta::jsonText(whole));
            QCOMPARE_JSON(editor->delta(), whole);
        }
        QCOMPARE(project.deltaHtml(), project_document::projectDocumentHtml(rich_text_document::toDelta(*project.document())).toStdString());
        QCOMPARE(mail.deltaHtml(), delta_html::canonicalToHtml(rich_text_document::toDelta(*mail.document()), delta_html::Preset::Email));
    };
    for (RichTextEditor *editor : {&project, &mail}) {
        editor->show();
        editor->setDelta(start);
    }
    check();
    if (QTest::currentTestFailed()) return;
    for (const CacheEdit &edit : edits) {
        ++step;
        edit(project);
        edit(mail);
        check();
        if (QTest::currentTestFailed()) {
            qWarning("after edit %d", step);
            return;
        }
    }
}

void RichTextCacheTest::aFillGivesTheSameDocument_data() {
    QTest::addColumn<Json>("delta");
    QTest::newRow("empty") << Json::array();
    QTest::newRow("every kind of line") << longDocument(3);
    QTest::newRow("a long document") << longDocument(80);
    delta::Builder list;
    for (int i = 0; i < 300; ++i) {
        list.text("item " + std::to_string(i));
        list.endLine(Json{{"list", i < 150 ? "ordered" : "bullet"}});
    }
    QTest::newRow("one list over many parts") << list.finish();
    delta::Builder code;
    for (int i = 0; i < 300; ++i) {
        if (i % 7) code.text("line " + std::to_string(i));
        code.endLine(Json{{"code-block", true}});
    }
    QTest::newRow("one code block over many parts, empty lines in it") << code.finish();
    delta::Builder pictures;
    for (int i = 0; i < 200; ++i) {
        pictures.embed(i % 2 ? kPicture : kDivider);
        pictures.embed(kPicture);
        pictures.endLine(Json{{"blockquote", true}});
    }
    QTest::newRow("embeds side by side in quotes") << pictures.finish();
}

void RichTextCacheTest::aFillGivesTheSameDocument() {
    QFETCH(Json, delta);
    RichTextEditor whole;
    whole.setDelta(delta);
    RichTextEditor filled;
    filled.show();
    filled.insertText(0, QStringLiteral("what was there before"));
    QVERIFY(wait(filled.fillDelta(delta)));
    QVERIFY(!filled.filling());
    QCOMPARE_JSON(filled.delta(), whole.delta());
    QCOMPARE(filled.deltaText(), delta::jsonText(rich_text_document::toDelta(*filled.document())));
    QCOMPARE(filled.deltaHtml(), delta_html::canonicalToHtml(whole.delta(), delta_html::Preset::Default));
    QCOMPARE(listNumbers(*filled.document()), listNumbers(delta));
    // No undo step, and typing afterwards is one.
    QVERIFY(!filled.document()->isUndoAvailable());
    filled.insertText(0, QStringLiteral("x"));
    QVERIFY(filled.document()->isUndoAvailable());
    filled.undo();
    QCOMPARE_JSON(filled.delta(), whole.delta());
}

void RichTextCacheTest::aFillGoesInPartsAndCanBeReplaced() {
    RichTextEditor editor;
    editor.show();
    const Json document = longDocument(200);
    std::optional<QCoro::Task<bool>> fill;
    fill.emplace(editor.fillDelta(document));
    // The first part is in before the event loop runs again, the rest not yet.
    QVERIFY(editor.filling());
    QCOMPARE(editor.document()->firstBlock().text(), QStringLiteral("Section 0"));
    QVERIFY(editor.document()->blockCount() > 1);
    QVERIFY(editor.document()->blockCount() < int(delta::lines(document).size()));
    QVERIFY(!editor.document()->isUndoRedoEnabled());

    // A load while it runs wins: the fill stops and never writes again.
    const Json replacement = parse(R"([{"insert":"replaced\n"}])");
    editor.setDelta(replacement);
    QVERIFY(!wait(std::move(*fill)));
    QCOMPARE_JSON(editor.delta(), replacement);
    QVERIFY(!editor.filling());
    QVERIFY(editor.document()->isUndoRedoEnabled());

    // A fill replaced by another fill ends with the second one's document.
    std::optional<QCoro::Task<bool>> first;
    first.emplace(editor.fillDelta(document));
    const Json second = longDocument(2);
    QVERIFY(wait(editor.fillDelta(second)));
    QVERIFY(!wait(std::move(*first)));
    QCOMPARE_JSON(editor.delta(), delta::normalize(second));
    QVERIFY(editor.document()->isUndoRedoEnabled());
}
#endif

ORVEL_TEST(RichTextCacheTest)
#include "rich_text_cache_test.moc"
