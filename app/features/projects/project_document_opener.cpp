/*
 * Opens a project document's page in the application's modal by handing over a builder for the
 * page, and completes once the awaited modal has closed.
 */
#include "features/projects/project_document_opener.h"

#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"

#include <QVBoxLayout>
#include <QWidget>

namespace project_documents {

QCoro::Task<> openDocument(QWidget *context, Session &session, int64_t projectId, int64_t documentId) {
    Q_UNUSED(session) Q_UNUSED(projectId)
    // Until the page editor lands here, the modal says where the page will open.
    const std::function<QWidget *()> builder = [documentId] {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("projectDocumentPage"));
        // Keeps the id readable on the page object, as its visible text is the same for any
        // document.
        page->setProperty("documentId", QVariant::fromValue<qint64>(documentId));
        auto *column = new QVBoxLayout(page);
        auto *note = new EmptyState(QStringLiteral("Document"), QStringLiteral("This page opens in the document editor."), icons::kDocument);
        column->addWidget(note);
        page->setFocusPolicy(Qt::StrongFocus);
        // Focus given to the page passes on to the note inside it.
        page->setFocusProxy(note);
        return page;
    };
    navigation::ModalOptions size{.width = kEditorWidth, .height = kEditorHeight};
    co_await navigation::showOrvelModalAny(context, builder, size);
}

} // namespace project_documents
