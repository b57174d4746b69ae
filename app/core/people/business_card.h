#pragma once
// A person card as a vCard 3.0 text (shown as a QR code, saved as a "text/vcard" file in UTF-8)
// and the file name it is saved under. Pure functions.

#include "core/base/json.h"

#include <QString>

namespace business_card {

// The vCard of a person card ("name", "org" with "position" and "business_unit", "phone",
// "email"): values escaped, empty optional lines left out, lines folded at 75 UTF-8 bytes and
// ended with CR LF.
QString businessVcard(const Json &card);

// A vCard value with backslashes, line breaks, ";" and "," escaped. Colons stay as they are.
QString vcardEscape(const QString &text);

// "ana-mar-a-l-pez.vcf" from "Ana María López": lower-case a-z and 0-9 joined by "-", at most 120
// characters, "contact" when nothing is left.
QString businessCardFilename(const QString &name);

} // namespace business_card
