// How the window shows a pane's status. A routine one (the language,
// "modified") gives way to the next; a notice (a failure, what a restore did
// with unsaved edits) stays until it has been read.
#pragma once

enum class EditorStatusKind { routine, notice };
