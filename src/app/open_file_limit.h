// The process's limit on open files. Every connection holds a descriptor for
// as long as it stays open, so the usual soft limit of 1024 would let a
// thousand idle connections shut out every new one; start-up raises the soft
// limit to the hard one once, before the server is built. Process-wide; not
// meant to be called from more than one thread.
#pragma once

namespace quarrowind {

// Raises the soft limit on open files as far as the hard limit allows;
// a refusal by the system leaves the limit as it was.
void raise_open_file_limit();

}  // namespace quarrowind
