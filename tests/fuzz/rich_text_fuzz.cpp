// libFuzzer target for the rich-text converters: any bytes, read as HTML (with the default and the
// mail block elements) and as a stored delta, convert without a fault, and what HTML becomes is
// stable after one pass: its delta, written as HTML and read again, gives the same delta.

#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/html_to_delta.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const html_delta::Options &mailOptions() {
    static const html_delta::Options options{
        .blockElements = {QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"),
                          QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
                          QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("blockquote"),
                          QStringLiteral("pre"), QStringLiteral("table")},
        .ruleEmbed = {}};
    return options;
}

void stable(const QString &html, const html_delta::Options &options, delta_html::Preset preset) {
    const Json first = html_delta::toDelta(html, options);
    const Json second = html_delta::toDelta(delta_html::toHtml(first, preset), options);
    const Json third = html_delta::toDelta(delta_html::toHtml(second, preset), options);
    if (second != third) {
        std::fprintf(stderr, "unstable:\n%s\n%s\n", json::dump(second).c_str(), json::dump(third).c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    stable(html, {}, delta_html::Preset::Default);
    stable(html, mailOptions(), delta_html::Preset::Email);
    const html_fragment::QuoteSplit split = html_fragment::splitBeforeFirstRule(html);
    if (split.body + split.quote != html) std::abort();
    (void)html_fragment::text(html);
    (void)HtmlFragment::parse(html).toHtml();
    if (const std::optional<Json> stored = json::decode(std::string_view(reinterpret_cast<const char *>(data), size))) {
        const Json delta = delta::normalize(*stored);
        if (delta::normalize(delta) != delta) std::abort();
        (void)delta_html::toHtml(delta, delta_html::Preset::Email);
    }
    return 0;
}
