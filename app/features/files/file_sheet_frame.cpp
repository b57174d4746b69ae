/*
 * Builds the common frame of a sheet and switches its progress, error and closing controls. The
 * sheet fills the page and calls addStatus where the status should appear, then showState after
 * each change. Around a write it also calls holdOpen, because showState disables only the "Close"
 * button and not the modal's other ways to close.
 */
#include "features/files/file_sheet_frame.h"

#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/notice.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

FileSheetFrame::FileSheetFrame(QWidget *sheet, const QString &title, const QString &closeName)
    : _sheet(sheet) {
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(sheet, title));

    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _page = new QWidget(scroll);
    _content = new QVBoxLayout(_page);
    _content->setContentsMargins(18, 18, 18, 18);
    scroll->setWidget(_page);
    column->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout();
    actions->setContentsMargins(12, 12, 12, 12);
    actions->addStretch();
    _close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), sheet);
    _close->setObjectName(closeName);
    // The navigator is looked up at the click, not now, since the sheet may not be inside one yet.
    QObject::connect(_close, &QAbstractButton::clicked, sheet, [sheet] {
        if (auto *navigator = Navigator::of(sheet)) navigator->pop();
    });
    actions->addWidget(_close);
    column->addLayout(actions);
}

void FileSheetFrame::addStatus(std::function<void()> retry) {
    _progress = busyLine(_page);
    _content->addWidget(_progress);
    _notice = new Notice(QString(), std::move(retry), std::nullopt, _page);
    _content->addWidget(_notice);
}

// The null checks allow a sheet that never called addStatus.
void FileSheetFrame::showState(bool loading, bool busy, const QString &error) {
    if (_progress) _progress->setVisible(loading || busy);
    if (_notice) _notice->setMessage(error);
    _close->setEnabled(!busy);
}

void FileSheetFrame::holdOpen(bool busy) {
    // Does nothing when the sheet is not shown inside a modal.
    if (auto *sheet = ModalSheet::of(_sheet)) sheet->setBusy(busy);
}

void FileSheetFrame::clearRows(QVBoxLayout *rows) {
    // takeAt hands over the layout item, so it is deleted here, apart from its widget.
    while (QLayoutItem *item = rows->takeAt(0)) {
        // Hidden at once: a row waiting for its deletion must take no further clicks.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deferred because the rebuild may have been started by a signal of a widget in this
            // very row.
            widget->deleteLater();
        }
        delete item;
    }
}
