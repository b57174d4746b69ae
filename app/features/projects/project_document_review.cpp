/*
 * Shows the workspace's title and plain text read-only, and turns a button press into the modal's
 * result. Both buttons end in choose, which pops the enclosing navigator with the choice's text;
 * reviewConflict in the document screen waits for that value and acts on it.
 */
#include "features/projects/project_document_review.h"

#include "ui/buttons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <any>

ProjectDocumentReview::ProjectDocumentReview(const QString &title, const QString &text, bool canEdit, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("projectDocumentReview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Workspace document")));

    auto *body = new QVBoxLayout();
    body->setContentsMargins(20, 16, 20, 16);
    body->setSpacing(12);
    _title = new QLabel(title, this);
    _title->setWordWrap(true);
    _title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleLarge.withSize(20).withWeight(600); });
    body->addWidget(_title);
    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("projectDocumentReviewText"));
    _text->setAccessibleName(QStringLiteral("Workspace copy"));
    _text->setReadOnly(true);
    // Set after setReadOnly(true), which resets the interaction flags to mouse selection only; in
    // the other order the text could not be selected from the keyboard.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setPlainText(text);
    body->addWidget(_text, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _useWorkspace = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Use workspace copy"), this);
    connect(_useWorkspace, &QAbstractButton::clicked, this, [this] { choose(QString::fromLatin1(kUseWorkspace)); });
    buttons->addWidget(_useWorkspace);
    // Without edit rights the button is not made at all, so _keepMine stays null.
    if (canEdit) {
        _keepMine = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Keep my edits"), this);
        connect(_keepMine, &QAbstractButton::clicked, this, [this] { choose(QString::fromLatin1(kKeepMine)); });
        buttons->addWidget(_keepMine);
    }
    body->addLayout(buttons);
    column->addLayout(body, 1);
}

void ProjectDocumentReview::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The user reads first: the text has the focus, the choices follow it in tab order.
    _text->setFocus(Qt::OtherFocusReason);
}

void ProjectDocumentReview::choose(const QString &choice) {
    // The any must hold a QString, the type the caller asks showOrvelModal for. Outside a
    // navigator the press does nothing.
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(std::any(choice));
}
