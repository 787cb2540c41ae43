/*
 * Orders timer turns: the earlier deadline first, equal deadlines by lower arming.
 */
#include "core/DueTimers.h"

bool runsBefore(const TimerTurn &a, const TimerTurn &b)
{
    return a.deadline < b.deadline || (a.deadline == b.deadline && a.arming < b.arming);
}
