// The one place where stb's image decoder, resizer and PNG writer are compiled. Only PNG, JPEG
// and GIF are built in (bitmaps have a reader of their own), pictures come from memory only, and a
// picture side is capped as a second guard behind the size check made before decoding. Every
// buffer the decoder takes starts zeroed: a damaged file (a JPEG scan that never comes) then
// decodes to the same pixels every time instead of whatever the memory held.
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 14)
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb/stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
