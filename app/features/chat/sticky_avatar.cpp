#include "features/chat/sticky_avatar.h"

#include <algorithm>

namespace sticky_avatar {

double offset(double top, double blockHeight, double size) {
    const double room = blockHeight - size;
    if (room <= 0) return 0; // a block no taller than the avatar never moves it
    return std::clamp(-top, 0.0, room);
}

} // namespace sticky_avatar
