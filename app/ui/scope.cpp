#include "ui/scope.h"

#include <unordered_map>

namespace scope::detail {

QHash<const QWidget *, QObject *> &providers(const QMetaObject &type) {
    // Node-based: a type's table stays where it is as tables for other types are added, so callers
    // may keep the reference. Never destroyed: a provider may go after static destructors have run.
    static auto *tables = new std::unordered_map<const QMetaObject *, QHash<const QWidget *, QObject *>>;
    return (*tables)[&type];
}

} // namespace scope::detail
