/*
 * Drives a RichTextEditor through key events, the clipboard and direct calls, then compares the
 * delta or the plain text it gives back. A typical case loads or types content, sets a selection
 * with select or caretAt, changes something and compares deltaText with a literal JSON string, so
 * key order and run boundaries count as well as content. Cases that type show and focus the editor
 * first. The clipboard is shared by the whole process, so a case that pastes fills it itself
 * beforehand.
 */
#include "core/richtext/delta.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/rich_text_document.h"
#include "ui/rich_text_editor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

// Json is used as a test data column, and addColumn and QFETCH find a column's type through Qt's
// metatype system. The macro specialises a Qt template, so it has to stand at global scope, before
// the first use of the type in a column.
Q_DECLARE_METATYPE(Json)

#ifndef Q_MOC_RUN
namespace {

Json parse(const char *text) { return Json::parse(text); }

// Positions are QTextDocument ones: a paragraph break takes one place, as a letter does, so in
// "a\nb\nc" position 2 is just before b and 3 just after it. The anchor goes to the first argument
// and the caret to the second.
void select(RichTextEditor &editor, int from, int to) {
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // textCursor() hands out a copy, so the moves above reach the editor only through this call.
    editor.setTextCursor(cursor);
}

// With both ends equal, KeepAnchor has nothing to span, and the result is a bare caret that drops
// an earlier selection.
void caretAt(RichTextEditor &editor, int at) { select(editor, at, at); }

// The per-block cache must give what reading the whole document gives.
void verifyCache(const RichTextEditor &editor) {
    // A failing QCOMPARE returns from this helper only. The failure is recorded, but the calling
    // test runs on to its next statement.
    QCOMPARE(editor.deltaText(), delta::jsonText(rich_text_document::toDelta(*editor.document())));
}

} // namespace
#endif

// Qt Test runs the private slots as cases, and a slot ending in _data fills the rows for the slot
// it is named after. The class stays outside the Q_MOC_RUN guards because moc must read it; the
// helpers and bodies are hidden from moc.
class RichTextEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A delta comes back out of the editor as it went in, canonical; a broken one loads what it can.
    void loadsAndGivesBackTheDelta_data();
    void loadsAndGivesBackTheDelta();
    // Inline marks over a range, pending at a caret, and removed again; the toolbar's view of them.
    void formatsInline();
    // Block attributes on every line the selection touches; one list kind replaces the other.
    void formatsLines();
    // Enter continues a list and ends it on an empty item; a heading stops at the line's end.
    void enterInLists();
    // Pasting inserts plain text only, cleaned; the paste hook may take the paste instead.
    void pastes_data();
    void pastes();
    void pasteHookTakesThePaste();
    // The hook's answer decides: true keeps the key from the editor, false lets it type as usual.
    void keyHookSeesKeysFirst();
    // Embeds: one position each, no text, typing after one gives text.
    void insertsTextAndEmbeds();
    // One undo takes back one format call; a read-only editor refuses typed keys, Enter and paste
    // alike.
    void undoesAndStaysReadOnly();
};

#ifndef Q_MOC_RUN
void RichTextEditorTest::loadsAndGivesBackTheDelta_data() {
    QTest::addColumn<Json>("delta");
    QTest::addColumn<QString>("plain");
    // Inline attributes sit on the text, line attributes on the newline that ends the line. The
    // last insert holds two newlines under one code-block attribute, so it makes two code lines, "
    // code" and an empty one, and the plain text ends in two newlines.
    QTest::newRow("every attribute")
        << parse(R"j([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"b","attributes":{"bold":true,"italic":true}},)j"
                 R"j({"insert":"u","attributes":{"underline":true,"link":"https://x.test/"}},{"insert":"\n"},)j"
                 R"j({"insert":"one"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"two"},)j"
                 R"j({"insert":"\n","attributes":{"list":"ordered"}},{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}},)j"
                 R"j({"insert":"  code"},{"insert":"\n\n","attributes":{"code-block":true}}])j")
        << QStringLiteral("T\nbu\none\ntwo\nq\n  code\n\n");
    // Both embeds stand between a and b, yet the plain text is just "ab": an embed takes a
    // position but adds no character to it.
    QTest::newRow("embeds kept verbatim, no text")
        << parse(R"j([{"insert":"a"},{"insert":{"image":"cid:x","z":{"b":1,"a":2}},"attributes":{"alt":"x"}},)j"
                 R"j({"insert":{"image":"cid:x","z":{"b":1,"a":2}},"attributes":{"alt":"x"}},{"insert":"b\n"}])j")
        << QStringLiteral("ab\n");
    // Input that is no array loads as an empty document; the lone newline expected here is the one
    // the test adds itself.
    QTest::newRow("not a list") << Json("text") << QStringLiteral("\n");
    // The delete and retain operations are dropped and the insert between them survives. Its text
    // loses U+FFFC, the character QTextDocument uses to stand for inline objects, and the control
    // character U+0007, which leaves "ab".
    QTest::newRow("unknown operations") << parse(R"j([{"delete":2},{"insert":"a\uFFFC\u0007b"},{"retain":1}])j")
                                        << QStringLiteral("ab\n");
}

void RichTextEditorTest::loadsAndGivesBackTheDelta() {
    QFETCH(Json, delta);
    QFETCH(QString, plain);
    RichTextEditor editor;
    editor.setDelta(delta);
    // The expected side is the normalized input, not the input itself, since rows may hold a delta
    // that is not canonical, such as one without a final newline.
    QCOMPARE_JSON(editor.delta(), delta::normalize(delta));
    // plainText() leaves out the newline that ends the last line, while the expected column
    // includes it, hence the one added here.
    QCOMPARE(editor.plainText() + QStringLiteral("\n"), plain);
    // The load is not an undo step.
    QVERIFY(!editor.document()->isUndoAvailable());
}

void RichTextEditorTest::formatsInline() {
    RichTextEditor editor;
    editor.show();
    editor.setFocus();
    QTest::keyClicks(&editor, QStringLiteral("hello world"));
    // Positions 1 to 4 of "hello world" cover "ell". Both format calls act on this same selection,
    // so the two marks end up on one run.
    select(editor, 1, 4);
    editor.format(delta::kBold, true);
    editor.format(delta::kLink, "https://x.test/");
    QCOMPARE(editor.deltaText(), R"([{"insert":"h"},{"insert":"ell","attributes":{"bold":true,"link":"https://x.test/"}},{"insert":"o world\n"}])");
    QCOMPARE_JSON(editor.selectionStyle(), parse(R"({"bold":true,"link":"https://x.test/"})"));
    // Over a range that is partly bold, bold is not common.
    select(editor, 0, 4);
    // The range 0 to 4 is "hell", whose h carries neither mark. Only attributes shared by the
    // whole range are reported, so the link is missing along with bold.
    QCOMPARE_JSON(editor.selectionStyle(), Json::object());
    select(editor, 2, 3);
    // A null value removes an attribute. The range 2 to 3 is the first l of "ell", so the marked
    // run splits into a marked e, a plain l and a marked l.
    editor.format(delta::kBold, nullptr);
    editor.format(delta::kLink, nullptr);
    QCOMPARE(editor.deltaText(), R"([{"insert":"h"},{"insert":"e","attributes":{"bold":true,"link":"https://x.test/"}},{"insert":"l"},)"
                                 R"({"insert":"l","attributes":{"bold":true,"link":"https://x.test/"}},{"insert":"o world\n"}])");
    verifyCache(editor);
    // At a caret the mark waits for what is typed.
    caretAt(editor, 11);
    editor.format(delta::kItalic, true);
    // Nothing has been typed yet, so the italic reported here is the pending mark, not a property
    // of text in the document.
    QCOMPARE_JSON(editor.selectionStyle(), parse(R"({"italic":true})"));
    QTest::keyClicks(&editor, QStringLiteral("!"));
    QVERIFY(editor.deltaText().ends_with(R"({"insert":"o world"},{"insert":"!","attributes":{"italic":true}},{"insert":"\n"}])"));
    verifyCache(editor);
}

void RichTextEditorTest::formatsLines() {
    RichTextEditor editor;
    editor.setDelta(parse(R"([{"insert":"a\nb\nc\n"}])"));
    select(editor, 1, 3); // from the end of a into b
    editor.format(delta::kList, "bullet");
    // The selection merely touches the end of a and contains all of b, yet both whole lines become
    // list items. Line c lies beyond position 3 and stays plain.
    QCOMPARE(editor.deltaText(), R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"b"},)"
                                 R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":"c\n"}])");
    QCOMPARE_JSON(editor.selectionStyle(), parse(R"({"list":"bullet"})"));
    editor.format(delta::kList, "ordered");
    QCOMPARE_JSON(editor.selectionStyle(), parse(R"({"list":"ordered"})"));
    // Without a selection, a line attribute applies to the line that holds the caret. The
    // following calls therefore change a alone, and b keeps its ordered list.
    caretAt(editor, 0);
    editor.format(delta::kList, nullptr);
    editor.format(delta::kHeader, 2);
    editor.format(delta::kBlockquote, true);
    QCOMPARE(editor.deltaText(), R"([{"insert":"a"},{"insert":"\n","attributes":{"header":2,"blockquote":true}},{"insert":"b"},)"
                                 R"({"insert":"\n","attributes":{"list":"ordered"}},{"insert":"c\n"}])");
    verifyCache(editor);
    editor.format(delta::kHeader, nullptr);
    editor.format(delta::kCodeBlock, true);
    // Header and blockquote could share the line above, and after the header is removed blockquote
    // and code-block share it too. Only the list kinds are shown replacing one another.
    QCOMPARE_JSON(editor.selectionStyle(), parse(R"({"blockquote":true,"code-block":true})"));
    verifyCache(editor);
}

void RichTextEditorTest::enterInLists() {
    RichTextEditor editor;
    editor.show();
    editor.setFocus();
    editor.setDelta(parse(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},{"insert":"one"},{"insert":"\n","attributes":{"list":"bullet"}}])"));
    // Position 5 is the end of "Title". Enter there must leave the header on the title's own
    // newline and start a plain line for x.
    caretAt(editor, 5);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    // characterCount() includes the final paragraph separator, so the last valid caret position is
    // one less. Here that is the end of "one".
    caretAt(editor, editor.document()->characterCount() - 1);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, QStringLiteral("two"));
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClick(&editor, Qt::Key_Return); // on the empty item: the list ends
    QTest::keyClicks(&editor, QStringLiteral("after"));
    // The line x and the text "one" merge into a single insert, because the newline after x has no
    // attributes. No empty line stands between "two" and "after": the second Enter turned the
    // empty item into a plain line instead of adding another.
    QCOMPARE(editor.deltaText(), R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},{"insert":"x\none"},)"
                                 R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":"two"},)"
                                 R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":"after\n"}])");
    verifyCache(editor);
    // Control+Enter belongs to the screen (send): no new line.
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(editor.plainText(), QStringLiteral("Title\nx\none\ntwo\nafter"));
}

void RichTextEditorTest::pastes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("pasted");
    QTest::newRow("HTML is not interpreted: its text arrives")
        << QStringLiteral("bold link") << QStringLiteral("<b>bold</b> <a href=\"javascript:x\">link</a><img src=\"http://x.test/t.png\">")
        << QStringLiteral("bold link");
    // U+FFFC, U+0001 and U+0085 vanish, the tab stays, and the pair \r\n becomes a single line
    // break.
    QTest::newRow("embed character and controls dropped, tab and lines kept")
        << QStringLiteral("a\uFFFC\u0001\tb\r\nc\u0085") << QString() << QStringLiteral("a\tb\nc");
    // In UTF-16, U+1F600 is the pair D83D DE00. The same two halves follow separately, one before
    // y and one after it, and only these unpaired ones may go.
    QTest::newRow("surrogate pairs whole, lone halves dropped")
        << (QStringLiteral("x\U0001F600") + QChar(0xD83D) + QStringLiteral("y") + QChar(0xDE00)) << QString()
        << QStringLiteral("x\U0001F600y");
}

void RichTextEditorTest::pastes() {
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(QString, pasted);
    RichTextEditor editor;
    auto *mime = new QMimeData;
    mime->setText(text);
    // Rows without HTML leave that format off the clipboard altogether, so the paste sees plain
    // text as the only offer.
    if (!html.isEmpty()) mime->setHtml(html);
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    editor.paste();
    QCOMPARE(editor.plainText(), pasted);
    // No attributes and no image in the delta means that neither the bold and link markup nor the
    // picture got through with the text.
    QVERIFY(editor.deltaText().find("attributes") == std::string::npos);
    QVERIFY(editor.deltaText().find("image") == std::string::npos);
}

void RichTextEditorTest::pasteHookTakesThePaste() {
    RichTextEditor editor;
    int asked = 0;
    bool take = true;
    editor.setPasteHook([&] {
        // The lambda captures by reference, so changing take below changes the answer of the hook
        // already installed. True means the paste was taken and the editor inserts nothing.
        ++asked;
        return take;
    });
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    editor.paste();
    QCOMPARE(asked, 1);
    QCOMPARE(editor.plainText(), QString());
    take = false;
    editor.paste();
    QCOMPARE(asked, 2);
    QCOMPARE(editor.plainText(), QStringLiteral("text"));
}

void RichTextEditorTest::keyHookSeesKeysFirst() {
    RichTextEditor editor;
    editor.show();
    editor.setFocus();
    QList<int> seen;
    editor.setKeyHook([&](QKeyEvent *event) {
        seen.append(event->key());
        return event->key() == Qt::Key_Return || event->key() == Qt::Key_A;
    });
    QTest::keyClicks(&editor, QStringLiteral("bab"));
    QTest::keyClick(&editor, Qt::Key_Return);
    // The list includes the keys the hook took, so it runs before the editor acts on them. Of b,
    // a, b and Enter only the two b's reach the text.
    QCOMPARE(seen, (QList<int>{Qt::Key_B, Qt::Key_A, Qt::Key_B, Qt::Key_Return}));
    QCOMPARE(editor.plainText(), QStringLiteral("bb"));
}

void RichTextEditorTest::insertsTextAndEmbeds() {
    RichTextEditor editor;
    editor.show();
    editor.setFocus();
    QSignalSpy changed(&editor, &RichTextEditor::deltaChanged);
    // A position past the end is brought back to it: 99 in an empty document inserts at 0.
    editor.insertText(99, QStringLiteral("ab"));
    editor.insertEmbed(1, Json{{"image", "cid:x"}});
    // The a and the embed take one position each, so 2 is right behind the embed. The c typed
    // there lands before b.
    QCOMPARE(editor.textCursor().position(), 2);
    QTest::keyClicks(&editor, QStringLiteral("c"));
    QCOMPARE(editor.deltaText(), R"([{"insert":"a"},{"insert":{"image":"cid:x"}},{"insert":"cb\n"}])");
    QCOMPARE(editor.plainText(), QStringLiteral("acb"));
    // A negative position counts as 0, and the embed character is stripped from the text, so just
    // z arrives at the front.
    editor.insertText(-5, QStringLiteral("\uFFFCz"));
    QCOMPARE(editor.plainText(), QStringLiteral("zacb"));
    // Four edits were made above: two text inserts, one embed and one key. The bound is a minimum
    // because an edit may signal more than once.
    QVERIFY(changed.count() >= 4);
    // Moving the caret changes no content.
    const int before = static_cast<int>(changed.count());
    caretAt(editor, 0);
    QCOMPARE(changed.count(), before);
    QVERIFY(editor.caretRect().isValid());
    verifyCache(editor);
}

void RichTextEditorTest::undoesAndStaysReadOnly() {
    RichTextEditor editor;
    editor.show();
    editor.setFocus();
    editor.setPlaceholderText(QStringLiteral("Type your message here…"));
    QTest::keyClicks(&editor, QStringLiteral("ab"));
    select(editor, 0, 2);
    editor.format(delta::kUnderline, true);
    editor.format(delta::kList, "ordered");
    // The steps come back in reverse order, the list first and then the underline. The typed text
    // is an earlier step and must survive both.
    editor.undo();
    editor.undo();
    QCOMPARE(editor.deltaText(), R"([{"insert":"ab\n"}])");
    verifyCache(editor);
    editor.setReadOnly(true);
    caretAt(editor, 2);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    QTest::keyClick(&editor, Qt::Key_Return);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    editor.paste();
    QCOMPARE(editor.plainText(), QStringLiteral("ab"));
}
#endif

ORVEL_TEST(RichTextEditorTest)
#include "rich_text_editor_test.moc"
