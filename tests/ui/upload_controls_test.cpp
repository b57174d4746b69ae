// The upload card and pill as the user sees and hears them (labels, bar, colours, layout at a large
// text scale, buttons at the end), and the file icon's kinds.

#include "screenshot.h"
#include "test_registry.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A themed top-level window kept on the stack. Widgets handed to add() are reparented to it by the
// layout, so they must be created with new and are deleted with the window; a test must not use
// their pointers after the Window goes out of scope.
struct Window {
    QWidget window;
    QVBoxLayout *layout;
    theme::ThemeScope *scope;
    explicit Window(QSize size = {600, 400}) {
        window.resize(size);
        scope = theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        layout = new QVBoxLayout(&window);
    }
    // Returns the pointer with its own type, so a test can create, place and keep a widget in one
    // expression.
    template <typename W> W *add(W *widget) {
        layout->addWidget(widget);
        return widget;
    }
};

// Sets the fields directly, so a test gets exactly the phase and byte count it asks for. The
// defaults make a half-sent file: 500 of 1000 bytes, shown as 50%.
FileUploadProgress record(UploadPhase phase, int64_t sent = 500, int64_t size = 1000, QString error = {}) {
    FileUploadProgress progress(QStringLiteral("Quarterly report.pdf"), size);
    progress.sent = sent;
    progress.phase = phase;
    progress.error = std::move(error);
    return progress;
}

} // namespace

// A function ending in _data fills the table for the function of the same name, which Qt Test then
// runs once for each row.
class UploadControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theViewsNameThePhase_data() {
        // The phase travels as an int, which Qt Test can store without the enum being registered
        // as a metatype; the test casts it back.
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("status");
        QTest::newRow("waiting") << int(UploadPhase::waiting) << "Queued" << "Queued";
        QTest::newRow("preparing") << int(UploadPhase::preparing) << "Preparing upload…" << "Preparing";
        // While uploading, the pill's short status is the percentage; in the other rows it is a
        // word.
        QTest::newRow("uploading") << int(UploadPhase::uploading) << "Uploading" << "49%";
        // The caller's own label replaces the card's text in the processing phase, but the pill's
        // status keeps the general word. The other rows are given the same label and must not show
        // it.
        QTest::newRow("processing, own label") << int(UploadPhase::processing) << "Transcribing recording…"
                                               << "Processing";
        QTest::newRow("paused") << int(UploadPhase::paused) << "Upload paused" << "Paused";
        QTest::newRow("failed") << int(UploadPhase::failed) << "Upload failed" << "Failed";
    }
    void theViewsNameThePhase() {
        QFETCH(int, phase);
        QFETCH(QString, label);
        QFETCH(QString, status);
        FileUploadProgress progress(QStringLiteral("memo.m4a"), 1000, QStringLiteral("Transcribing recording…"));
        // 499 of 1000 bytes is 49.9%, and 49% is expected: the percentage is cut down, not rounded
        // up to 50. The total of 1000 bytes reads as 1 KB, so the units are decimal.
        progress.sent = 499;
        progress.phase = UploadPhase(phase);
        Window w;
        auto *card = w.add(new OrvelUploadProgress(progress));
        auto *pill = w.add(new OrvelUploadPill(progress));
        QCOMPARE(card->phaseText()->text(), label);
        QCOMPARE(card->percentText()->text(), QStringLiteral("49%"));
        QCOMPARE(card->bar()->accessibleName(), label + QStringLiteral(": memo.m4a"));
        QCOMPARE(card->bytesText()->text(), QStringLiteral("499 B / 1 KB"));
        QCOMPARE(pill->statusText()->text(), status);
        // arg() replaces just %1. The percent sign after 49 is followed by a line break, not a
        // digit, so it stays as text.
        QCOMPARE(pill->toolTip(), QStringLiteral("memo.m4a\n%1 · 49%\n499 B / 1 KB").arg(label));
        QCOMPARE(pill->bar()->accessibleName(), pill->toolTip());
    }

    // A failure: the error under the card's details; the pill's border, bar and compact glyph turn.
    void aFailureShowsItsErrorInTheErrorColour() {
        Window w;
        const auto failed = record(UploadPhase::failed, 300, 1000, QStringLiteral("Unable to reach your workspace."));
        auto *card = w.add(new OrvelUploadProgress(failed));
        auto *compact = w.add(new OrvelUploadPill(failed, true));
        auto *regular = w.add(new OrvelUploadPill(failed, false));
        // Compact like the failed pill above, so a difference between the two comes from the
        // phase. The regular failed pill in turn shows that the warning glyph belongs to the
        // compact form.
        auto *fine = w.add(new OrvelUploadPill(record(UploadPhase::uploading), true));
        w.window.show();
        // isVisible() is false for a child of a window that has not been shown, so the window has
        // to be up before the error label is checked.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(card->errorText()->isVisible());
        QCOMPARE(card->errorText()->text(), QStringLiteral("Unable to reach your workspace."));
        const auto &t = theme::of(card);
        QCOMPARE(compact->borderColor(), t.color(t.colors.error));
        QCOMPARE(fine->borderColor(), t.outline());
        QCOMPARE(compact->glyph(), icons::kWarning);
        QCOMPARE(regular->glyph(), icons::kDocument);
        QCOMPARE(fine->glyph(), icons::kDocument);
        QVERIFY(compact->toolTip().endsWith(QStringLiteral("\nUnable to reach your workspace.")));
        // The bar is filled in the error colour: look at its pixels.
        const QImage bar = compact->bar()->grab().toImage();
        // A fifth of the way along lies inside both fills: the failed upload is 30% sent and the
        // running one 50%. In a bar 200 pixels wide the sample is at x = 40, with the fills ending
        // near 60 and 100. Lowering the sent counts below 20% would sample the empty track
        // instead. rgb() leaves alpha out of the comparison.
        QCOMPARE(QColor(bar.pixel(bar.width() / 5, 1)).rgb(), t.color(t.colors.error).rgb());
        const QImage fineBar = fine->bar()->grab().toImage();
        QCOMPARE(QColor(fineBar.pixel(fineBar.width() / 5, 1)).rgb(), QColor::fromRgba(upload_progress::kAccent).rgb());
        testing_support::screenshot(&w.window, QStringLiteral("upload_controls_failed"));
    }

    void aStatusReplacesThePhaseInTheTooltipOnly() {
        Window w;
        auto *pill = w.add(new OrvelUploadPill(record(UploadPhase::uploading), true, QStringLiteral("Pausing upload…")));
        // The line breaks on both sides pin the status to the tooltip's middle line, between the
        // file name and the byte count. The 50% comes from the default 500 of 1000 bytes.
        QVERIFY(pill->toolTip().contains(QStringLiteral("\nPausing upload… · 50%\n")));
        QCOMPARE(pill->statusText()->text(), QStringLiteral("50%"));
    }

    void anEmptyFileShowsNothingSent() {
        Window w;
        // With a size of 0 the share sent has no defined value, so the views must show 0% and an
        // empty bar rather than divide by the size.
        auto *card = w.add(new OrvelUploadProgress(record(UploadPhase::uploading, 0, 0)));
        QCOMPARE(card->percentText()->text(), QStringLiteral("0%"));
        QCOMPARE(card->bytesText()->text(), QStringLiteral("0 B / 0 B"));
        QCOMPARE(card->bar()->value(), 0);
    }

    // Wide and at normal text the byte count stands beside the name; large text stacks it.
    void theCardStacksItsDetailsForLargeText() {
        Window w({800, 400});
        auto *card = w.add(new OrvelUploadProgress(record(UploadPhase::uploading)));
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Confirms that the card starts out wide. The window's width is not changed afterwards, so
        // the later stacking is due to the text scale and not to a lack of room.
        QVERIFY(card->width() >= 270);
        QVERIFY(card->bytesBesideName());
        QCOMPARE(card->nameText()->y(), card->bytesText()->y());
        w.scope->setTextScale(1.6);
        // The new scale may reach the card through later events, so both checks are retried. The
        // second waits for the labels themselves to have moved, not just for the card's choice of
        // layout.
        QTRY_VERIFY(!card->bytesBesideName());
        QTRY_VERIFY(card->bytesText()->y() > card->nameText()->y());
    }

    void pillHeightsStayInTheirRange_data() {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("compact");
        QTest::addColumn<qreal>("regular");
        // Scales 0.5 and 1 expect the same heights, so the lower limit already holds at normal
        // text. Scale 2 falls inside the range, and scale 10 expects 100 and 140, where plain
        // multiplication of 40 and 80 would give 400 and 800.
        QTest::newRow("small text") << 0.5 << 40.0 << 80.0;
        QTest::newRow("normal text") << 1.0 << 40.0 << 80.0;
        QTest::newRow("large text") << 2.0 << 56.0 << 90.0;
        QTest::newRow("huge text") << 10.0 << 100.0 << 140.0;
    }
    void pillHeightsStayInTheirRange() {
        QFETCH(qreal, scale);
        QFETCH(qreal, compact);
        QFETCH(qreal, regular);
        QCOMPARE(OrvelUploadPill::height(scale, true), compact);
        QCOMPARE(OrvelUploadPill::height(scale, false), regular);
    }

    // The owner's buttons sit at the end and are reached with the keyboard.
    void actionsAreReachableWithTheKeyboard() {
        Window w;
        auto *pill = w.add(new OrvelUploadPill(record(UploadPhase::uploading)));
        auto *card = w.add(new OrvelUploadProgress(record(UploadPhase::uploading)));
        auto *stop = new QPushButton(QStringLiteral("Stop"));
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        // Here addAction() takes a button, unlike QWidget's function of that name, which takes a
        // QAction.
        pill->addAction(stop);
        card->addAction(cancel);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        stop->setFocus();
        QVERIFY(stop->hasFocus());
        // One Tab must lead from the pill's button straight to the card's, so no label or bar on
        // the way may take keyboard focus. The pill is added before the card for this order.
        QTest::keyClick(stop, Qt::Key_Tab);
        QVERIFY(cancel->hasFocus());
        QVERIFY(stop->geometry().right() > pill->nameText()->geometry().right());
    }

    void fileIconsSortFilesIntoKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("label");
        // The rows fix the order of the rules: a known extension decides first, and the MIME type
        // is used when the name has none. Names such as "x" and "README" have no dot, so their
        // rows test the type alone.
        QTest::newRow("extension case ignored") << "Report.PDF" << "application/octet-stream" << "PDF document";
        // If the query stayed, the text after the last dot would be "jpg?token=abc", which is no
        // known extension.
        QTest::newRow("query dropped") << "photo.jpg?token=abc" << "" << "Image";
        QTest::newRow("extension wins over the type") << "notes.txt" << "text/html" << "Text document";
        // The parameters after the semicolon must not hinder the match. HTML counts as code and
        // plain text as a document, so the "text/" prefix alone does not settle the kind.
        QTest::newRow("no extension, html with parameters") << "README" << "text/html; charset=utf-8" << "Code file";
        QTest::newRow("no extension, plain text") << "README" << "Text/Plain" << "Text document";
        QTest::newRow("last extension") << "archive.tar.gz" << "" << "Archive";
        QTest::newRow("unknown extension, no type") << "report.odt" << "" << "File";
        QTest::newRow("ends in a dot") << "report." << "" << "File";
        QTest::newRow("word by type") << "x" << "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                                      << "Word document";
        QTest::newRow("csv by type") << "x" << "text/csv" << "Spreadsheet";
        QTest::newRow("slides") << "deck.PPSX" << "" << "PowerPoint presentation";
        QTest::newRow("audio") << "x" << "audio/ogg" << "Audio";
        QTest::newRow("video") << "clip.webm" << "" << "Video";
        // The spaces around the name are ignored; otherwise the extension would be "rs " with a
        // trailing space.
        QTest::newRow("code") << " main.rs " << "" << "Code file";
        QTest::newRow("rtf by type") << "x" << "application/rtf" << "Text document";
        QTest::newRow("archive by type") << "x" << "application/x-7z-compressed" << "Archive";
    }
    void fileIconsSortFilesIntoKinds() {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, label);
        Window w;
        auto *icon = w.add(new OrvelFileIcon(name, mime, 28));
        QCOMPARE(icon->accessibleName(), label);
        QCOMPARE(icon->sizeHint(), QSize(28, 28));
    }

    // Eleven kinds, each drawn differently, in its own colour.
    void everyKindLooksDifferent() {
        Window w;
        QList<QImage> drawn;
        const QList<std::pair<const char *, const char *>> files{
            {"a.doc", ""}, {"a.xls", ""}, {"a.ppt", ""}, {"a.pdf", ""}, {"a.zip", ""}, {"a.png", ""},
            {"a.mp3", ""}, {"a.mp4", ""}, {"a.txt", ""}, {"a.json", ""}, {"a.odt", ""}};
        for (const auto &[name, mime] : files) {
            auto *icon = w.add(new OrvelFileIcon(QLatin1String(name), QLatin1String(mime), 28));
            // Images of different sizes compare as unequal, so a layout that stretched the icons
            // differently would let this test pass even for identical drawings. The fixed size
            // leaves the drawing as the difference.
            icon->setFixedSize(28, 28);
            drawn << icon->grab().toImage();
        }
        // Compares each pair once: j starts after i, which gives 55 comparisons for 11 images. The
        // failure message names the first icon's position in the list above.
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            for (qsizetype j = i + 1; j < drawn.size(); ++j) QVERIFY2(drawn[i] != drawn[j], qPrintable(QString::number(i)));
        }
        // The second argument is the colour for a file of no special kind: a PDF keeps its own
        // colour although black is passed, while a plain file returns the grey it was given.
        QCOMPARE(file_icon::color(file_icon::FileKind::pdf, Qt::black), QColor::fromRgba(0xFFD54C48));
        QCOMPARE(file_icon::color(file_icon::FileKind::file, Qt::gray), QColor(Qt::gray));
        testing_support::screenshot(&w.window, QStringLiteral("file_icons"));
    }
};

ORVEL_TEST(UploadControlsTest)
#include "upload_controls_test.moc"
