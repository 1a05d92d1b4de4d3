#pragma once

#include <utility>

namespace korvane {

// The setter of a view model's property: stores value and emits changed when
// it differs from what field holds. True when it changed, so the setter can
// go on (read again, restart a search).
template <typename Object, typename Sender, typename Field, typename Value>
bool assignAndNotify(Object *object, void (Sender::*changed)(), Field &field, Value &&value)
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    emit(object->*changed)();
    return true;
}

} // namespace korvane
