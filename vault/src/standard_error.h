// The program's standard error: its own one line, and nothing any library prints.
#pragma once

namespace tamrix::vault {

// Keeps a private duplicate of standard error for the program's own line and points descriptor
// 2 at the null device, so that whatever a library writes there (its log, or a warning printed
// straight to descriptor 2) goes nowhere. Returns the duplicate, which is close-on-exec and
// numbered above 2, or -1 when standard error was closed at start: the line then has nowhere to
// go, and writes of it fail quietly. Without the null device, descriptor 2 becomes a pipe that
// nobody reads (SIGPIPE must be ignored first). Descriptor 2 is never left closed where it can
// be helped, since the next descriptor a library opened would take its number and receive what
// is printed to it. Call once, from main, before any library runs and before any thread exists.
int set_apart_standard_error();

}  // namespace tamrix::vault
