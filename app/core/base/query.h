#pragma once
// Encoders for the parts of an address built from user or server text.

#include <QString>
#include <utility>
#include <vector>

namespace query {

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - _ . ! ~ * ' ( ),
// so the text is safe as one path segment or query value; a space becomes %20.
QString component(const QString &text);

// The form style of query values: like component(), but a space becomes "+".
QString formComponent(const QString &text);

using Pairs = std::vector<std::pair<QString, QString>>;

// "a=1&b=x+y" from the pairs in order, both names and values form-encoded. Empty for no pairs.
QString form(const Pairs &pairs);

} // namespace query
