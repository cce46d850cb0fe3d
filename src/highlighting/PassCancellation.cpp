// The cancel checks of long walks; see the header.
#include "highlighting/PassCancellation.h"

void PassCancellation::check(qsizetype position)
{
    if (current && current->load(std::memory_order_relaxed)) [[unlikely]]
        throw ColorPassCancelled {position, nullptr};
}

void scan::PassCheckpoint::checkAndMoveOn(qsizetype position)
{
    PassCancellation::check(position);
    checkAt = position + kPassCheckUnits;
}
