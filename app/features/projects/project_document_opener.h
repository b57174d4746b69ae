#pragma once
// The one way the project screens open a page of a project's documents: in the application's
// modal (1000 × 850), completing when it closes, for whatever reason, so the caller reloads its own
// view afterwards. Every caller goes through here, so the page's editor is wired in one place.

#include <cstdint>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

namespace project_documents {

inline constexpr int kEditorWidth = 1000;
inline constexpr int kEditorHeight = 850;

QCoro::Task<> openDocument(QWidget *context, Session &session, int64_t projectId, int64_t documentId);

} // namespace project_documents
