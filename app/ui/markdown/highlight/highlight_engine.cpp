#include "ui/markdown/highlight/highlight_engine.h"

#include "engine_api.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <functional>
#include <mutex>
#include <utility>

namespace syntax_highlight {

namespace {

// The property escapes the bundled grammars use, as sets of general categories.
struct PropertyClasses {
    QHash<QString, QList<std::pair<char32_t, char32_t>>> ranges;
};

const PropertyClasses &propertyClasses() {
    static const PropertyClasses classes = [] {
        auto isLetter = [](QChar::Category c) {
            return c == QChar::Letter_Uppercase || c == QChar::Letter_Lowercase || c == QChar::Letter_Titlecase ||
                   c == QChar::Letter_Modifier || c == QChar::Letter_Other;
        };
        auto isStart = [&](QChar::Category c) { return isLetter(c) || c == QChar::Number_Letter; };
        auto isContinue = [&](QChar::Category c) {
            return isStart(c) || c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining ||
                   c == QChar::Number_DecimalDigit || c == QChar::Punctuation_Connector;
        };
        auto isSymbol = [](QChar::Category c) {
            return c == QChar::Symbol_Math || c == QChar::Symbol_Currency || c == QChar::Symbol_Modifier ||
                   c == QChar::Symbol_Other;
        };
        auto isPunctuation = [](QChar::Category c) {
            return c == QChar::Punctuation_Connector || c == QChar::Punctuation_Dash || c == QChar::Punctuation_Open ||
                   c == QChar::Punctuation_Close || c == QChar::Punctuation_InitialQuote ||
                   c == QChar::Punctuation_FinalQuote || c == QChar::Punctuation_Other;
        };
        const std::pair<QString, std::function<bool(QChar::Category)>> tests[] = {
            {QStringLiteral("L"), isLetter},
            {QStringLiteral("XID_Start"), isStart},
            {QStringLiteral("XID_Continue"), isContinue},
            {QStringLiteral("S"), isSymbol},
            {QStringLiteral("P"), isPunctuation},
        };
        PropertyClasses out;
        for (const auto &[name, test] : tests) {
            auto &list = out.ranges[name];
            for (char32_t c = 0; c <= 0xFFFF; ++c) {
                if (!test(QChar::category(c))) continue;
                if (!list.isEmpty() && list.last().second + 1 == c) {
                    list.last().second = c;
                } else {
                    list.append({c, c});
                }
            }
        }
        return out;
    }();
    return classes;
}

// Whether the text before `at` leaves a regular expression inside a character class: the nearest
// unescaped bracket is an opening one. In a string, a regular expression's escape is doubled.
bool insideCharacterClass(const QString &text, qsizetype at, bool inString) {
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c != u'[' && c != u']') continue;
        qsizetype slashes = 0;
        while (i - slashes - 1 >= 0 && text[i - slashes - 1] == u'\\')
            ++slashes;
        const bool escaped = inString ? (slashes / 2) % 2 == 1 : slashes % 2 == 1;
        if (!escaped) return c == u'[';
    }
    return false;
}

} // namespace

QString expandPropertyEscapes(const QString &grammar) {
    static const QRegularExpression escape(QStringLiteral(R"((\\?)\\p\{(\w+)\})"));
    QString out;
    qsizetype last = 0;
    for (auto it = escape.globalMatch(grammar); it.hasNext();) {
        const auto match = it.next();
        const auto found = propertyClasses().ranges.constFind(match.captured(2));
        if (found == propertyClasses().ranges.constEnd()) continue;
        const bool inString = !match.captured(1).isEmpty();
        // Four-digit escapes: highlight.js also compiles a pattern's text without the "u" flag (to
        // count its groups), where "\u{...}" would not parse. That leaves the classes to the
        // Basic Multilingual Plane, which holds the letters, symbols and marks code is written with.
        const QString unit = inString ? QStringLiteral("\\\\u%1") : QStringLiteral("\\u%1");
        QString body;
        for (const auto &[first, end] : *found) {
            body += unit.arg(uint(first), 4, 16, QLatin1Char('0'));
            if (end != first) body += u'-' + unit.arg(uint(end), 4, 16, QLatin1Char('0'));
        }
        out += QStringView(grammar).mid(last, match.capturedStart() - last);
        out += insideCharacterClass(grammar, match.capturedStart(), inString) ? body : u'[' + body + u']';
        last = match.capturedEnd();
    }
    if (last == 0) return grammar;
    out += QStringView(grammar).mid(last);
    return out;
}

QString adaptUnicodeGrammar(const QString &grammar) {
    if (!grammar.contains(QLatin1String("\\p{"))) return grammar;
    QString adapted = expandPropertyEscapes(grammar);
    // With the "u" flag, Qt 6.4's global patterns find nothing past their start (exec of /b/ug
    // from index 2 of "abab" gives null), and highlight.js matches with global patterns only. The
    // expanded grammar needs no "u": its classes are plain four-digit escapes.
    adapted.replace(QLatin1String("unicodeRegex:!0"), QLatin1String("unicodeRegex:!1"));
    return adapted;
}

std::optional<Tokens> tokensFromJson(const QString &json, qsizetype codeLength) {
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray scopes = object.value(QLatin1String("scopes")).toArray();
    const QJsonArray runs = object.value(QLatin1String("runs")).toArray();
    if (runs.size() % 2 != 0) return std::nullopt;
    Tokens tokens;
    tokens.scopes.reserve(scopes.size());
    for (const auto &chain : scopes)
        tokens.scopes.append(chain.toString().split(u' ', Qt::SkipEmptyParts));
    tokens.runs.reserve(runs.size() / 2);
    qsizetype at = 0;
    for (qsizetype i = 0; i < runs.size(); i += 2) {
        const int length = runs[i].toInt(-1);
        const int scope = runs[i + 1].toInt(-1);
        if (length <= 0 || scope < 0 || scope >= tokens.scopes.size() || at + length > codeLength) return std::nullopt;
        tokens.runs.append({static_cast<int>(at), length, scope});
        at += length;
    }
    if (at != codeLength) return std::nullopt;
    return tokens;
}

} // namespace syntax_highlight

namespace {

QString readResource(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Qt's script compiler warns about every function the minified grammars use before its
// declaration (legal JavaScript); those lines say nothing to anybody reading the output.
QLoggingCategory::CategoryFilter previousLogFilter = nullptr;
void quietScriptCompiler(QLoggingCategory *category) {
    if (previousLogFilter) previousLogFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

// Set before the highlighter loads: no console to write to, and the pattern sources of Qt 6.4 made
// usable again. That engine escapes every "/" of a pattern's source, also one already escaped
// ("a\/b" gives "a\\/b", which no longer matches "a/b"), and highlight.js builds its patterns from
// the sources of others; undoing that escape gives a source that means the same pattern.
constexpr auto kPrelude = R"js(
var console = { log() {}, warn() {}, error() {}, info() {}, debug() {} };
(function () {
  const source = Object.getOwnPropertyDescriptor(RegExp.prototype, "source").get;
  Object.defineProperty(RegExp.prototype, "source", {
    get() { return source.call(this).replace(/\\\//g, "/"); },
    configurable: true,
  });
})();
)js";

} // namespace

HighlightEngine::HighlightEngine(const std::atomic<bool> *stop)
    : _engine(std::make_unique<QJSEngine>()) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { previousLogFilter = QLoggingCategory::installFilter(quietScriptCompiler); });

    auto run = [this](const QString &program, const QString &name) {
        const QJSValue result = _engine->evaluate(program, name);
        if (result.isError() && _loadError.isEmpty()) _loadError = name + QLatin1String(": ") + result.toString();
    };
    run(QString::fromUtf8(kPrelude), QStringLiteral("prelude"));

    QString core = readResource(QStringLiteral(":/highlight/highlight.min.js"));
    if (core.isEmpty()) {
        _loadError = QStringLiteral("the highlighter is not bundled");
        return;
    }
    // Qt 6.4 reads "__proto__: null" in an object literal as a property named "__proto__" rather
    // than as the object's prototype, and that stray null property then fails highlight.js's deep
    // freeze of its mode table. The table needs no null prototype, so the entry is left out.
    core.replace(QLatin1String("__proto__:null,"), QString());
    run(core, QStringLiteral("highlight.min.js"));

    const QDir languages(QStringLiteral(":/highlight/languages"));
    for (const QString &name : languages.entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name)) {
        if (stop && *stop) {
            _loadError = QStringLiteral("stopped while loading");
            return;
        }
        run(syntax_highlight::adaptUnicodeGrammar(readResource(languages.filePath(name))), name);
    }
    run(readResource(QStringLiteral(":/highlight/highlight_runs.js")), QStringLiteral("highlight_runs.js"));
}

HighlightEngine::~HighlightEngine() = default;

void HighlightEngine::interrupt() {
    _engine->setInterrupted(true);
}

QString HighlightEngine::runsJson(const QString &code, const QString &language) {
    if (!_loadError.isEmpty()) return {};
    QJSValue function = _engine->globalObject().property(QStringLiteral("orvelHighlightRuns"));
    const QJSValue result = function.call({QJSValue(code), QJSValue(language)});
    if (result.isError() || !result.isString()) return {};
    return result.toString();
}

std::optional<syntax_highlight::Tokens> HighlightEngine::highlight(const QString &code, const QString &language) {
    const QString json = runsJson(code, language);
    if (json.isEmpty()) return std::nullopt;
    return syntax_highlight::tokensFromJson(json, code.size());
}


namespace highlight_engine {

void install() {
    syntax_highlight::installEngine([](const std::atomic<bool> *stop) -> std::unique_ptr<syntax_highlight::Engine> {
        return std::make_unique<HighlightEngine>(stop);
    });
}

} // namespace highlight_engine

extern "C" ORVEL_EXPORT void orvel_install_highlighter() { highlight_engine::install(); }
