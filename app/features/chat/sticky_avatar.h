#pragma once
// The author's avatar of a message block in the bubble layout stays in view while the block is
// scrolled: once the block's top has moved above the list's top edge, the avatar slides down with
// that edge until it reaches the block's bottom. The painted rows ask offset() when they paint,
// so a scroll moves only the avatar and lays out no row again.

namespace sticky_avatar {

// How far the avatar is moved down: top is the block's top in the list's coordinates (negative
// once scrolled above the edge), blockHeight the block's height, size the avatar's.
double offset(double top, double blockHeight, double size);

} // namespace sticky_avatar
