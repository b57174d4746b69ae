#pragma once
// The controls a row of the mail list offers (star, archive, trash, the conversation toggle, the
// select box, a draft's discard, an outbox entry's menu, "Move to Drafts", "Load more") by the name
// a user meets them under: the tooltip over the painted control and the action assistive
// technology lists for the row. The rows are painted, so these names are the controls' only ones.

#include "features/mail/mail_message_tile.h"

#include <QList>
#include <QString>

class AccessibleRows;
class MailListView;
class QAccessibleInterface;
class QModelIndex;

namespace mail_row_controls {

using Part = MailMessageTile::Part;

// The controls of the row, in the order the row shows them; none for day labels and loading rows.
QList<Part> partsOf(const QModelIndex &index);
// The control's name ("Star message", "Select " and the subject, "Discard draft", …); empty for
// Part::Row and Part::None.
QString name(const QModelIndex &index, Part part);
// Whether the row can be the current row: day labels and loading rows only sit between rows.
bool takesFocus(const QModelIndex &index);
// The row's interface for assistive technology: named by the model's Qt::AccessibleTextRole, its
// press action opens it and one action per control, named as above, acts as a click on it.
QAccessibleInterface *rowAccessible(AccessibleRows &rows, const MailListView *view, int row);
// Registers the list's interface for every MailListView (once).
void installAccessibility();

} // namespace mail_row_controls
