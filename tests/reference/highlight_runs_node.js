// Runs highlight.js under Node.js exactly as the client bundles it (the same package build, every
// language, the client's own highlight_runs.js) and prints, as one JSON array, the runs of each
// sample. Usage: node highlight_runs_node.js <highlight.js folder> <highlight_runs.js> < samples.json
// where samples.json is an array of {"language", "code"}.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const [folder, runsScript] = process.argv.slice(2);
globalThis.hljs = require(path.join(folder, "highlight.min.js"));
const languages = path.join(folder, "languages");
for (const name of fs.readdirSync(languages).filter((file) => file.endsWith(".min.js")).sort()) {
  vm.runInThisContext(fs.readFileSync(path.join(languages, name), "utf8"), { filename: name });
}
vm.runInThisContext(fs.readFileSync(runsScript, "utf8"), { filename: "highlight_runs.js" });

const samples = JSON.parse(fs.readFileSync(0, "utf8"));
const results = samples.map(({ language, code }) => {
  try {
    return orvelHighlightRuns(code, language);
  } catch (error) {
    return "error: " + error;
  }
});
process.stdout.write(JSON.stringify(results));
