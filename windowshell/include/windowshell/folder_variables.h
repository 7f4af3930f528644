// The XDG folder variables as the whole process must see them, settled before anything reads
// them: the program's own folders, and the libraries inside it, which read them directly.
#pragma once

namespace ws {

// Removes the relative values of the XDG folder variables (the relative entries of the folder
// lists), so that nothing lands under the working folder, and a $XDG_RUNTIME_DIR that is not
// this user's alone (owner and mode 0700), with one line of warning on standard error, so
// that no other user can reach what is kept there; each then counts as unset. To be called
// first in main, while the process has a single thread: changing the environment is not safe
// beside threads that read it.
void settle_folder_variables();

} // namespace ws
