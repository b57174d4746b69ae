// orvel_rich_text_demo: the rich-text editor on its own, beside its live delta JSON and the HTML of
// both presets, for trying the editor and the converters by hand.
//     orvel_rich_text_demo [file.html]
// A given HTML file is read into the editor with the mail composer's block elements. The toolbar
// formats the selection; "Load HTML" reads the clipboard's HTML the way a draft's body is read.

#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_to_delta.h"
#include "ui/rich_text_editor.h"
#include "ui/rich_text_embed.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Both the file named on the command line and the clipboard go through toDelta with this list, so
// the same markup gives the same blocks either way.
const QStringList kMailBlocks{QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("h1"),
                              QStringLiteral("h2"), QStringLiteral("h3"),  QStringLiteral("h4"),
                              QStringLiteral("h5"), QStringLiteral("h6"),  QStringLiteral("ul"),
                              QStringLiteral("ol"), QStringLiteral("li"),  QStringLiteral("blockquote"),
                              QStringLiteral("pre"), QStringLiteral("table")};

// The view comes back without a parent. The loop over shown in main adds it to a layout, and that
// hands it to the widget tree which deletes it.
QPlainTextEdit *pane(const QString &name) {
    auto *view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setAccessibleName(name);
    return view;
}

} // namespace

int main(int argc, char *argv[]) {
    // Qt needs the application object before any widget is made. Because window is declared after
    // it, window and all its children are also destroyed first when main returns.
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Rich-text editor"));
    auto *layout = new QVBoxLayout(&window);

    auto *editor = new RichTextEditor;
    editor->setAccessibleName(QStringLiteral("Message"));
    editor->setPlaceholderText(QStringLiteral("Type your message here…"));
    // The builder ignores the embed's value, so an image is shown as this text whatever its source
    // is.
    editor->setEmbedBuilder(std::make_shared<LabelEmbedBuilder>([](const Json &) { return QStringLiteral("[Inline image]"); }));

    auto *toolbar = new QHBoxLayout;
    // Compares the selection's current value with the button's own and passes a null Json when
    // they are equal, otherwise the value. In a numbered list, "Bulleted list" finds "ordered",
    // which is not "bullet", and so switches the list; pressed again it finds "bullet" and passes
    // null.
    const auto toggle = [editor](const char *name, const Json &value) {
        const Json style = editor->selectionStyle();
        const auto it = style.find(name);
        editor->format(name, it != style.end() && *it == value ? Json() : value);
        // The click moved the focus to the button, so it is given back to let typing go on at
        // once.
        editor->setFocus();
    };
    // The button is also the connection's context object, so the action goes away with it. It has
    // no parent until the toolbar is added to the window's layout below.
    const auto button = [toolbar](const QString &label, auto action) {
        auto *b = new QPushButton(label);
        b->setAccessibleName(label);
        QObject::connect(b, &QPushButton::clicked, b, action);
        toolbar->addWidget(b);
        return b;
    };
    button(QStringLiteral("Bold"), [=] { toggle(delta::kBold, true); });
    button(QStringLiteral("Italic"), [=] { toggle(delta::kItalic, true); });
    button(QStringLiteral("Underline"), [=] { toggle(delta::kUnderline, true); });
    button(QStringLiteral("Bulleted list"), [=] { toggle(delta::kList, "bullet"); });
    button(QStringLiteral("Numbered list"), [=] { toggle(delta::kList, "ordered"); });
    button(QStringLiteral("Heading"), [=] { toggle(delta::kHeader, 2); });
    button(QStringLiteral("Quote"), [=] { toggle(delta::kBlockquote, true); });
    button(QStringLiteral("Code"), [=] { toggle(delta::kCodeBlock, true); });
    button(QStringLiteral("Insert link"), [editor, &window] {
        bool ok = false;
        const QString address = QInputDialog::getText(&window, QStringLiteral("Insert link"), QStringLiteral("Address"),
                                                      QLineEdit::Normal, QStringLiteral("https://"), &ok).trimmed();
        // Cancelling leaves ok false, and a field holding only spaces is empty after trimming;
        // neither touches the selection.
        if (ok && !address.isEmpty()) editor->format(delta::kLink, address.toStdString());
        editor->setFocus();
    });
    button(QStringLiteral("Image"), [editor] {
        // position() is the moving end of a selection, so the image goes there and not at the
        // anchor.
        editor->insertEmbed(editor->textCursor().position(), Json{{"image", "cid:demo@orvel"}});
    });
    button(QStringLiteral("Undo"), [editor] { editor->undo(); });
    button(QStringLiteral("Load HTML"), [editor] {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        // The plain-text fallback lets HTML source copied from a text editor be parsed as markup
        // too.
        const QString html = mime && mime->hasHtml() ? mime->html() : QGuiApplication::clipboard()->text();
        editor->setDelta(html_delta::toDelta(html, {.blockElements = kMailBlocks, .ruleEmbed = {}}));
    });
    toolbar->addStretch();
    layout->addLayout(toolbar);

    auto *splitter = new QSplitter;
    splitter->addWidget(editor);
    auto *panes = new QSplitter(Qt::Vertical);
    auto *deltaPane = pane(QStringLiteral("Delta"));
    auto *documentPane = pane(QStringLiteral("Document HTML"));
    auto *emailPane = pane(QStringLiteral("E-mail HTML"));
    const std::pair<const char *, QPlainTextEdit *> shown[] = {
        {"Delta", deltaPane}, {"Document HTML", documentPane}, {"E-mail HTML", emailPane}};
    // Each pane gets a visible label above it; the names repeat the accessible names given to
    // pane().
    for (const auto &[label, view] : shown) {
        auto *box = new QWidget;
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(new QLabel(QString::fromLatin1(label)));
        boxLayout->addWidget(view);
        panes->addWidget(box);
    }
    splitter->addWidget(panes);
    layout->addWidget(splitter);
    auto *style = new QLabel;
    layout->addWidget(style);

    // The delta is fetched once, so the three panes show the same state of the document. The
    // lambda copies only pointers, and the widgets behind them live as long as the window.
    const auto refresh = [=] {
        const Json delta = editor->delta();
        deltaPane->setPlainText(QString::fromStdString(delta.dump(2)));
        documentPane->setPlainText(delta_html::toHtml(delta, delta_html::Preset::Default));
        emailPane->setPlainText(delta_html::toHtml(delta, delta_html::Preset::Email));
    };
    QObject::connect(editor, &RichTextEditor::deltaChanged, &window, refresh);
    // Here style is the label under the splitter, not the Json of the same name inside toggle.
    QObject::connect(editor, &QTextEdit::cursorPositionChanged, &window, [=] {
        style->setText(QStringLiteral("Selection: ") + QString::fromStdString(json::dump(editor->selectionStyle())));
    });
    if (argc > 1) {
        // The path comes in the system's local encoding while the contents are read as UTF-8. A
        // file that cannot be opened leaves the editor empty.
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (file.open(QIODevice::ReadOnly))
            editor->setDelta(html_delta::toDelta(QString::fromUtf8(file.readAll()), {.blockElements = kMailBlocks, .ruleEmbed = {}}));
    }
    // Without a file nothing has changed the editor yet, so the panes would stay blank until the
    // first edit if they were not filled here.
    refresh();
    window.resize(1200, 760);
    window.show();
    editor->setFocus();
    return QApplication::exec();
}
