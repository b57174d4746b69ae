// Highlights a text with highlight.js and flattens its token tree into the runs the client colours.
// The client's script engine and the reference test under Node.js both run this same function.
//
// Gives a JSON text {"scopes": [...], "runs": [length, scope, length, scope, ...]}: each run is a
// length in UTF-16 code units and the index of its scope chain, the scopes that hold it from the
// outermost to the innermost joined by spaces ("" for plain text). Gives null when the language is
// unknown or the runs do not give back the text exactly.
function orvelHighlightRuns(code, language) {
  if (!hljs.getLanguage(language)) return null;
  const result = hljs.highlight(code, { language: language, ignoreIllegals: true });
  const scopes = [];
  const index = new Map();
  const runs = [];
  const pieces = [];
  let lastChain = null;
  const walk = (node, chain) => {
    if (typeof node === "string") {
      if (node.length === 0) return;
      pieces.push(node);
      if (chain === lastChain) {
        runs[runs.length - 2] += node.length;
        return;
      }
      let at = index.get(chain);
      if (at === undefined) {
        at = scopes.length;
        scopes.push(chain);
        index.set(chain, at);
      }
      runs.push(node.length, at);
      lastChain = chain;
      return;
    }
    const inner = node.scope ? (chain ? chain + " " + node.scope : node.scope) : chain;
    for (const child of node.children) walk(child, inner);
  };
  walk(result._emitter.rootNode, "");
  if (pieces.join("") !== code) return null;
  return JSON.stringify({ scopes: scopes, runs: runs });
}
