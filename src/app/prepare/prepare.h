// RunPrepare: `fotocd prepare SOURCE DISC --racers FILE [--photos FILE] [--iso FILE]
// [--label TEXT] [--jobs N] [--max-size PIXELS]` makes the event's data disc
// from a photographer's folders: the tables, every picture and its 120x90
// thumbnail in the disc's layout, and optionally an ISO image.
#pragma once

namespace app {

// argv[1] is "prepare". Exit status 0 when every picture made it, 1 when
// some were left out or the input was refused, 2 for usage errors.
int RunPrepare(int argc, char** argv);

}  // namespace app
