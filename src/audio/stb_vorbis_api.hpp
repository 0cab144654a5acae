// stb_vorbis's declarations for the audio layer and its tests; the implementation is compiled once, in
// stb_vorbis_impl.cpp. (Debian ships the single file as <stb/stb_vorbis.h>, implementation included.)
#pragma once

#ifndef STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_HEADER_ONLY
#endif
#include <stb/stb_vorbis.h>
