// A stand-in for an allocator a person preloads (LD_PRELOAD): the malloc
// family over the C library's own, each block carrying a tag in front of it.
// Handing it a block it did not make, as code that bypassed the preload and
// allocated from the C library would, ends the process at once.
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

enum { kTag = 0x74616767 };

struct header {
  void* base;  // what the C library returned
  size_t size;
  uint64_t unused;
  uint64_t tag;
};

static void* tagged(void* base, size_t offset, size_t size) {
  if (base == NULL) return NULL;
  char* block = (char*)base + offset;
  struct header* header = (struct header*)block - 1;
  header->base = base;
  header->size = size;
  header->tag = kTag;
  return block;
}

static struct header* header_of(void* block) {
  struct header* header = (struct header*)block - 1;
  if (header->tag != kTag) {
    static const char message[] = "tagged allocator: a block it did not allocate\n";
    (void)!write(2, message, sizeof message - 1);
    abort();
  }
  return header;
}

void* malloc(size_t size) { return tagged(__libc_malloc(size + sizeof(struct header)), sizeof(struct header), size); }

void free(void* block) {
  if (block == NULL) return;
  struct header* header = header_of(block);
  header->tag = 0;
  __libc_free(header->base);
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return NULL;
  void* block = malloc(count * size);
  if (block != NULL) memset(block, 0, count * size);
  return block;
}

void* realloc(void* block, size_t size) {
  if (block == NULL) return malloc(size);
  const size_t old_size = header_of(block)->size;
  void* moved = malloc(size);
  if (moved == NULL) return NULL;
  memcpy(moved, block, old_size < size ? old_size : size);
  free(block);
  return moved;
}

void* memalign(size_t alignment, size_t size) {
  if (alignment < sizeof(struct header)) alignment = sizeof(struct header);
  const size_t offset = (sizeof(struct header) + alignment - 1) / alignment * alignment;
  return tagged(__libc_memalign(alignment, size + offset), offset, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block = memalign(alignment, size);
  if (block == NULL) return ENOMEM;
  *out = block;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
void* valloc(size_t size) { return memalign(4096, size); }
void* pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~(size_t)4095); }
size_t malloc_usable_size(void* block) { return block == NULL ? 0 : header_of(block)->size; }
