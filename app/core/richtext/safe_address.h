#pragma once
// Which addresses a converted document may keep. Documents and mail come from outside, so an
// address that could run code where the HTML is shown (javascript:, vbscript:, data:text/html)
// never reaches it: such an address is kept, visibly harmless, as "unsafe:" followed by itself.
//
// Browsers drop tabs and line breaks inside an address and blanks around it before they read the
// scheme ("java\tscript:"), so the scheme is read the same way here. An address already marked
// unsafe stays as it is, so converting twice gives the same text.

#include <QString>

namespace safe_address {

inline constexpr QLatin1StringView kUnsafePrefix{"unsafe:"};

// Links: http, https and mailto, or an address relative to the page (no scheme).
QString link(const QString &address);
// Images: cid (mail parts), data:image/..., http, https, or relative.
QString image(const QString &address);

} // namespace safe_address
