// Checks the client's highlighter against the same highlight.js run by Node.js: both run the same
// package build with every language and the client's highlight_runs.js, so any difference in the
// token runs comes from the client's script engine or from the adaptations it loads the
// highlighter with (the pattern sources, the property escapes, the mode table's prototype).

#include "build_paths.h"
#include "test_registry.h"
#include "ui/markdown/code_highlighter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// One table row: name labels the test, language is handed to both highlighters as it stands,
// aliases such as "ts" included, and code is UTF-8 text.
struct Sample {
    const char *name;
    const char *language;
    const char *code;
};

// Samples in several languages; among them what the adaptations touch: patterns with an escaped
// "/", and the grammars with Unicode property escapes (Python, XML, Haskell) on non-ASCII text.
const Sample kSamples[] = {
    {"javascript", "javascript",
     "import { x } from './x.js';\nconst re = /a\\/b[/]+/gi; // slash\nasync function f(a = 1, ...b) {\n"
     "  return `t ${a + b.length}` ?? null;\n}\nclass A extends B { #p = 0x1F; static get q() { return this.#p; } }\n"},
    {"typescript", "ts",
     "interface P<T> { readonly id: number; tags?: T[] }\nexport const f = <T,>(p: P<T>): string => `${p.id}`;\n"
     "enum E { A = 1, B }\ntype U = keyof P<string> | null;\n"},
    {"python", "python",
     "@dataclass\nclass Café(Base):\n    \"\"\"Doc.\"\"\"\n    def naïve(self, x: int = 3.14e-2) -> str:\n"
     "        return f\"{x!r:>10}\" if x else r'\\d+'  # comment\n\nprint(len([i ** 2 for i in range(10)]))\n"},
    {"xml", "xml",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE note>\n<note xmlns:é=\"urn:x\" lang='fr'>\n  <é:titre>Été</é:titre>\n"
     "  <!-- comment -->\n  <![CDATA[ a < b ]]>\n</note>\n"},
    {"html", "html",
     "<!doctype html>\n<p class=\"x\" onclick=\"go(1)\">Hi &amp; <b>bye</b></p>\n<script>let a = 1 < 2;</script>\n"
     "<style>p { color: #fff; }</style>\n"},
    {"haskell", "haskell",
     "module Main where\nimport Data.List (sortBy)\n(∘) :: (b -> c) -> (a -> b) -> a -> c\nf ∘ g = \\x -> f (g x)\n"
     "main = print $ foldr (+) 0 [1..10] <> mempty -- sum\n"},
    {"cpp", "cpp",
     "#include <vector>\n#define N 10\ntemplate <typename T> struct S : Base<T> {\n  constexpr auto f() const noexcept "
     "-> int "
     "{ return R\"(raw)\"[0] + 'c' + 0b1010u; }\n};\n// done\n"},
    {"rust", "rust",
     "#[derive(Debug)]\npub struct P<'a> { n: &'a str }\nfn main() -> Result<(), Box<dyn Error>> {\n"
     "    let v: Vec<u8> = vec![1, 2]; println!(\"{:?}\", v); Ok(())\n}\n"},
    {"go", "go",
     "package main\nimport \"fmt\"\nfunc main() {\n\tch := make(chan int, 3)\n\tgo func() { ch <- 42 }()\n"
     "\tfmt.Println(<-ch, `raw`)\n}\n"},
    {"java", "java",
     "@Override\npublic final class Shape<T extends Number> implements Comparable<T> {\n"
     "    private static final long ID = 1L;\n    public int compareTo(T o) { return (int) ID; }\n}\n"},
    {"json", "json", "{\"a\": [1, 2.5e3, true, null], \"b\": {\"c\": \"d\\\"e\"}}\n"},
    {"bash", "bash",
     "#!/bin/bash\nfor f in *.txt; do\n  echo \"${f%.txt}: $(wc -l < \"$f\")\" >&2\ndone\nexport "
     "PATH=$HOME/bin:$PATH\n"},
    {"sql", "sql",
     "SELECT u.id, COUNT(*) AS n FROM users u\nLEFT JOIN posts p ON p.user_id = u.id\n"
     "WHERE u.name LIKE 'a%' -- note\nGROUP BY u.id HAVING n > 2;\n"},
    {"css", "css",
     "@media (max-width: 600px) {\n  .card > a:hover::after, #main[data-x=\"1\"] { color: #FF0000 !important; "
     "margin: 0 auto; }\n}\n"},
    {"markdown", "markdown",
     "# Title\n\n* item with **bold** and `code`\n> quote\n\n```js\nlet a;\n```\n[link](http://x.example)\n"},
    {"yaml", "yaml",
     "version: 2\nservices:\n  web:\n    image: \"nginx:1.25\"\n    ports: [80, 443]\n    enabled: true # on\n"},
    {"php", "php",
     "<?php\nnamespace App;\nfunction f(array $a): ?int { return $a['k'] ?? null; }\necho \"Hi {$name}\";\n"},
    {"ruby", "ruby",
     "class Foo < Bar\n  def initialize(x = :sym)\n    @x = x; puts \"#{@x}\" unless x.nil?\n  end\nend\n"},
    {"diff", "diff", "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-old line\n+new line\n context\n"},
    {"kotlin", "kotlin",
     "data class P(val n: String)\nfun main() { val l = listOf(1, 2).map { it * 2 }; println(\"$l\") }\n"},
    {"csharp", "csharp",
     "using System;\nnamespace N { public record R(int X); class C { async Task<int> F() => await Task.FromResult(1); "
     "} }\n"},
    {"swift", "swift",
     "import Foundation\nstruct S: Codable { let id: Int }\nfunc f(_ x: Int?) -> String { guard let x else { return "
     "\"\" }; return \"\\(x)\" }\n"},
    {"unknown language", "nosuchlanguage", "x = 1"},
};

} // namespace

// Node.js runs once, in initTestCase, over the whole table; each row then highlights its sample
// with the client's engine and compares the result with the stored answer at the same index.
class HighlightReferenceTest : public QObject {
    Q_OBJECT

    QJsonArray _reference;
    QString _referenceError;
    // Loaded once and shared by the rows, so the samples also run one after another in the same
    // engine.
    std::unique_ptr<HighlightEngine> _engine;

private Q_SLOTS:
    void initTestCase() {
        _engine = std::make_unique<HighlightEngine>();
        // An empty error means the highlighter loaded. Failing here skips the rows, which could
        // give no useful result without it.
        QCOMPARE(_engine->loadError(), QString());

        const QString node = testing_support::buildPath("ORVEL_NODE_EXECUTABLE");
        const QString folder = testing_support::buildPath("ORVEL_HIGHLIGHT_JS_DIR");
        const QString runs = testing_support::buildPath("ORVEL_HIGHLIGHT_RUNS_JS");
        const QString script =
            QDir(testing_support::buildPath("ORVEL_REFERENCE_DIR")).filePath(QStringLiteral("highlight_runs_node.js"));
        // QFAIL returns from initTestCase, and a failure there keeps the test rows from running,
        // so a missing tool is reported once and not once per sample.
        if (!QFileInfo(node).isExecutable()) QFAIL("Node.js was not found: run scripts/setup");
        if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("highlight.min.js"))))
            QFAIL("highlight.js is not installed: run scripts/setup");
        // Only language and code are sent; the script gets no names, so the array has to keep the
        // table's order.
        QJsonArray samples;
        for (const auto &sample : kSamples) {
            samples.append(QJsonObject{{QStringLiteral("language"), QString::fromUtf8(sample.language)},
                                       {QStringLiteral("code"), QString::fromUtf8(sample.code)}});
        }
        QProcess process;
        // The script's error output goes straight to the test's own, which keeps standard output
        // pure JSON for the parser below and still shows the script's messages.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(node, {script, folder, runs});
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        process.write(QJsonDocument(samples).toJson(QJsonDocument::Compact));
        // Closing the channel marks the end of the input once the buffered samples are written; a
        // script reading to the end would otherwise wait until the timeout.
        process.closeWriteChannel();
        // Allows two minutes, as this one run covers the whole table.
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        _reference = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        // Also catches unreadable output: fromJson then gives a null document, whose array is
        // empty, so the size is 0 and not the number of samples. It guarantees that each index
        // used by the rows has an answer.
        QCOMPARE(_reference.size(), qsizetype(std::size(kSamples)));
    }

    void sameRunsAsNode_data() {
        QTest::addColumn<int>("index");
        // The column holds the index and not the sample itself, so one number finds both the
        // sample and Node's answer, and Sample needs no metatype.
        for (int i = 0; i < int(std::size(kSamples)); ++i)
            QTest::newRow(kSamples[i].name) << i;
    }
    void sameRunsAsNode() {
        QFETCH(int, index);
        const Sample &sample = kSamples[index];
        // Decoded before use, so lengths are in UTF-16 units and not bytes: the "é" in the Python
        // sample counts as 1, though it takes two bytes in the table. The size passed to
        // tokensFromJson below is measured this way.
        const QString code = QString::fromUtf8(sample.code);
        const QString ours = _engine->runsJson(code, QString::fromUtf8(sample.language));
        const QJsonValue theirs = _reference.at(index);
        // A JSON null is Node's answer for a language it does not know, as in the last sample;
        // ours must then be an empty string. The return skips the checks below, which need runs to
        // look at.
        if (theirs.isNull()) {
            QCOMPARE(ours, QString());
            return;
        }
        // An answer that is not null must be a string, and one starting with "error" is treated as
        // a failure in the script and shown as the message. Without this check it would appear
        // below as a puzzling difference in runs.
        QVERIFY2(theirs.isString() && !theirs.toString().startsWith(QLatin1String("error")),
                 qPrintable(theirs.toString()));
        // Compares the JSON as text, so key order, spacing and number format have to match as well
        // as the runs themselves. On a mismatch QCOMPARE prints both strings.
        QCOMPARE(ours, theirs.toString());
        // Styled at all: more than one run.
        QVERIFY(syntax_highlight::tokensFromJson(ours, code.size())->runs.size() > 1);
    }
};

ORVEL_TEST(HighlightReferenceTest)
#include "highlight_reference_test.moc"
