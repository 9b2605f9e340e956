// The fuzzers compile the PNG decoder themselves: inside the installed library neither coverage nor faults are seen.

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
