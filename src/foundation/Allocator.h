#pragma once
// Thread: any. The C allocator's settings for processes whose threads come and go
// with large blocks of pixels and sound (glibc's malloc).

namespace brevanto {

// Blocks of a mebibyte and up are mapped on their own and go back to the system when
// freed, as does free memory past a mebibyte at a heap's top. Left to follow the
// sizes freed, glibc raises both with the frames to tens of megabytes, and each
// thread's heap then keeps that much free past any trim. Set on the first call.
void fixAllocatorThresholds();

// At most `count` heaps for the process's threads (glibc gives each thread that
// allocates while another holds a heap a heap of its own, up to eight per core, and
// what a thread frees stays in its heap), unless the person's MALLOC_ARENA_MAX says
// how many.
void limitAllocatorHeaps(int count);

}  // namespace brevanto
