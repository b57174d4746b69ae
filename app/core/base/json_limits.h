#pragma once
// How deep a decoded JSON document may nest. Copies, comparisons and the text writer of a value
// recurse once per level, so a reply nested a few hundred thousand levels deep would overflow the
// stack of whichever thread touches it next; json::decode refuses such a document instead
// (FormatException). No reply of a workspace comes near the limit: its deepest records (a task with
// its subtasks' checklists, a rich-text document) stay within a few dozen levels.

namespace json {

// Objects and lists inside each other, the outermost counting as one: "[[]]" is two deep.
inline constexpr int kMaxDepth = 256;

} // namespace json
