// Work that a launching program's first frame does not need: the shell of a
// terminal, the watches over a project tree, the counting of its words.
// While the program launches it waits until the first window has put its
// first frame on screen, so that the cores go to that frame first; at any
// other time it runs at once. The GUI thread's only.
#pragma once

#include <QObject>

#include <functional>

namespace firstframe
{

// The program begins to launch: work handed to afterFirstFrame waits from now.
void hold();

// The first frame is on screen (or no window shows): the work that waited
// runs, in the order it was handed over, one turn of the event loop later.
void release();

bool isHeld();

// Runs `work` now, or once the first frame is on screen while the program
// launches; dropped when `owner` is gone by then.
void afterFirstFrame(QObject* owner, std::function<void()> work);

} // namespace firstframe
