// The one translation unit that holds stb_vorbis's implementation. Built in its own target without the
// project's warnings: it is third-party C code compiled as C++.
#include <stb/stb_vorbis.h>
