#include "platform/script/ScriptDeadline.h"

// The engine's executor asks this between instructions; the heap's user data is the deadline.
extern "C" int mx_script_time_is_up(void* udata)
{
    return udata && static_cast<mx::ScriptDeadline*>(udata)->timeIsUp() ? 1 : 0;
}
