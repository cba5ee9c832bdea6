/*
 * Points a loaded library's import slots at wrappers that count allocations and locks, then call
 * the original. HookModuleImports walks the library's tables (the PE import directory or the ELF
 * relocations), matches names against kHooks, makes sure the original is kept and then overwrites
 * the slot. The wrappers report to Count, which records only while the calling thread has a
 * CountingScope open. The hooks stay in place afterwards and just pass calls on when no scope is
 * open. So a caller hooks first, then opens a scope around the calls to be measured and reads
 * Calls before it closes.
 */
#include "import_hooks.h"

#include <cstddef>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace se_validate {
namespace {

// The flag and the counts are per thread, so calls made by other threads neither show up in this
// thread's report nor need a lock to be counted.
thread_local bool t_counting = false;
thread_local RuntimeCalls t_calls;

void Count(bool allocation, const char* name) {
  if (!t_counting) return;
  t_counting = false;  // the report's own bookkeeping is not the module's
  (allocation ? t_calls.allocations : t_calls.locks) += 1;
  // Keeps the names of the first eight calls, repeats included, while the counts go on: ten calls
  // of malloc give 10 allocations and "malloc" eight times.
  if (t_calls.names.size() < 8) t_calls.names.emplace_back(name);
  t_counting = true;
}

// One hooked function: its name, whether it allocates (else it locks), the
// wrapper, and where the original is kept.
struct Hook {
  const char* name;
  bool allocation;
  // Must match the signature and calling convention of the function it stands for, because the
  // module calls it through the same slot.
  void* wrapper;
  // Has to be filled before the slot is changed, since the wrapper calls through it without a test
  // for null.
  void** original;
};

#if defined(_WIN32)

// The C runtime's and the system's; the module links everything else in.
#define SE_ORIGINAL(name) g_##name
using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using AlignedMalloc = void*(__cdecl*)(size_t, size_t);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using CriticalSectionFn = void(WINAPI*)(LPCRITICAL_SECTION);
using TryCriticalSectionFn = BOOL(WINAPI*)(LPCRITICAL_SECTION);
using SrwFn = void(WINAPI*)(PSRWLOCK);
using WaitFn = DWORD(WINAPI*)(HANDLE, DWORD);

// These stay null until HookImports saves the old value of a slot. The casts in the wrappers give
// the pointers their types back, where __cdecl and WINAPI must be right because the two differ on
// 32-bit Windows.
void* g_malloc;
void* g_calloc;
void* g_realloc;
void* g_aligned_malloc;
void* g_HeapAlloc;
void* g_EnterCriticalSection;
void* g_TryEnterCriticalSection;
void* g_AcquireSRWLockExclusive;
void* g_AcquireSRWLockShared;
void* g_WaitForSingleObject;

void* __cdecl CountedMalloc(size_t size) {
  Count(true, "malloc");
  return reinterpret_cast<Malloc>(g_malloc)(size);
}
void* __cdecl CountedCalloc(size_t count, size_t size) {
  Count(true, "calloc");
  return reinterpret_cast<Calloc>(g_calloc)(count, size);
}
// Each call counts as an allocation, even one that shrinks or frees the block.
void* __cdecl CountedRealloc(void* block, size_t size) {
  Count(true, "realloc");
  return reinterpret_cast<Realloc>(g_realloc)(block, size);
}
void* __cdecl CountedAlignedMalloc(size_t size, size_t alignment) {
  Count(true, "_aligned_malloc");
  return reinterpret_cast<AlignedMalloc>(g_aligned_malloc)(size, alignment);
}
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  Count(true, "HeapAlloc");
  return reinterpret_cast<HeapAllocFn>(g_HeapAlloc)(heap, flags, size);
}
void WINAPI CountedEnterCriticalSection(LPCRITICAL_SECTION section) {
  Count(false, "EnterCriticalSection");
  reinterpret_cast<CriticalSectionFn>(g_EnterCriticalSection)(section);
}
// Counted before the attempt, so a try that fails to get the lock counts as well.
BOOL WINAPI CountedTryEnterCriticalSection(LPCRITICAL_SECTION section) {
  Count(false, "TryEnterCriticalSection");
  return reinterpret_cast<TryCriticalSectionFn>(g_TryEnterCriticalSection)(section);
}
void WINAPI CountedAcquireSRWLockExclusive(PSRWLOCK lock) {
  Count(false, "AcquireSRWLockExclusive");
  reinterpret_cast<SrwFn>(g_AcquireSRWLockExclusive)(lock);
}
void WINAPI CountedAcquireSRWLockShared(PSRWLOCK lock) {
  Count(false, "AcquireSRWLockShared");
  reinterpret_cast<SrwFn>(g_AcquireSRWLockShared)(lock);
}
// Counts as a lock whatever kind of handle is waited on, and even with a timeout of zero.
DWORD WINAPI CountedWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Count(false, "WaitForSingleObject");
  return reinterpret_cast<WaitFn>(g_WaitForSingleObject)(handle, milliseconds);
}

// Names are compared exactly, case included. A function with no row here, such as free, keeps its
// slot and goes uncounted.
const Hook kHooks[] = {
    {"malloc", true, reinterpret_cast<void*>(&CountedMalloc), &g_malloc},
    {"calloc", true, reinterpret_cast<void*>(&CountedCalloc), &g_calloc},
    {"realloc", true, reinterpret_cast<void*>(&CountedRealloc), &g_realloc},
    {"_aligned_malloc", true, reinterpret_cast<void*>(&CountedAlignedMalloc), &g_aligned_malloc},
    {"HeapAlloc", true, reinterpret_cast<void*>(&CountedHeapAlloc), &g_HeapAlloc},
    {"EnterCriticalSection", false, reinterpret_cast<void*>(&CountedEnterCriticalSection),
     &g_EnterCriticalSection},
    {"TryEnterCriticalSection", false, reinterpret_cast<void*>(&CountedTryEnterCriticalSection),
     &g_TryEnterCriticalSection},
    {"AcquireSRWLockExclusive", false, reinterpret_cast<void*>(&CountedAcquireSRWLockExclusive),
     &g_AcquireSRWLockExclusive},
    {"AcquireSRWLockShared", false, reinterpret_cast<void*>(&CountedAcquireSRWLockShared),
     &g_AcquireSRWLockShared},
    {"WaitForSingleObject", false, reinterpret_cast<void*>(&CountedWaitForSingleObject),
     &g_WaitForSingleObject},
};

// Import slots may lie on pages that are read-only once the library is loaded, so the page is
// opened for the write and then gets its old protection back.
bool Patch(void** slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = value;
  // VirtualProtect fails without a place to store the protection it replaces, so `old` is passed
  // again.
  VirtualProtect(slot, sizeof *slot, old, &old);
  return true;
}

bool HookImports(const void* address, std::vector<std::string>* hooked, std::string* error) {
  HMODULE module = nullptr;
  // Finds the module from any address inside it. The reference count is left alone, so no
  // FreeLibrary is owed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    *error = "the library is not loaded";
    return false;
  }
  // A module handle is the address where the image is mapped, and the table addresses below are
  // relative to it.
  auto* base = reinterpret_cast<unsigned char*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A library that imports nothing is a success with nothing added to `hooked`.
  if (directory.VirtualAddress == 0) return true;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       d->Name != 0; ++d) {
    if (d->OriginalFirstThunk == 0) continue;  // no names to match
    // The two arrays run in parallel: this one still leads to the names, while the loader has
    // filled the other with function addresses. They must advance together.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      for (const Hook& hook : kHooks) {
        if (std::strcmp(name, hook.name) != 0) continue;
        void** slot = reinterpret_cast<void**>(&slots->u1.Function);
        // Already hooked by an earlier call. Saving the slot again would make the wrapper its own
        // original, and it would then call itself without end.
        if (*slot == hook.wrapper) break;
        *hook.original = *slot;
        // The original is saved before this, because another thread may call through the slot as
        // soon as it changes. Slots patched before a failure stay patched.
        if (!Patch(slot, hook.wrapper)) {
          *error = std::string("cannot write the import slot of ") + name;
          return false;
        }
        hooked->emplace_back(name);
      }
    }
  }
  return true;
}

#else  // ELF

// Indexed by the first argument of SE_HOOK. The rows use 0 to 20, so 32 leaves room, but a row
// past 31 needs a larger array. Null means the original has not been looked up yet.
void* g_originals[32];

// One wrapper per signature, each finding its original by its hook index.
template <int I>
void* CountedMalloc(size_t size) {
  Count(true, "malloc");
  return reinterpret_cast<void* (*)(size_t)>(g_originals[I])(size);
}
template <int I>
void* CountedCalloc(size_t count, size_t size) {
  Count(true, "calloc");
  return reinterpret_cast<void* (*)(size_t, size_t)>(g_originals[I])(count, size);
}
template <int I>
void* CountedRealloc(void* block, size_t size) {
  Count(true, "realloc");
  return reinterpret_cast<void* (*)(void*, size_t)>(g_originals[I])(block, size);
}
template <int I>
int CountedPosixMemalign(void** out, size_t alignment, size_t size) {
  Count(true, "posix_memalign");
  return reinterpret_cast<int (*)(void**, size_t, size_t)>(g_originals[I])(out, alignment, size);
}
// Also serves memalign, which takes the same two arguments in the same order. Both are reported as
// "aligned_alloc".
template <int I>
void* CountedAlignedAlloc(size_t alignment, size_t size) {
  Count(true, "aligned_alloc");
  return reinterpret_cast<void* (*)(size_t, size_t)>(g_originals[I])(alignment, size);
}
// operator new and new[] (the plain and the nothrow forms, with or
// without alignment): every form's first argument is the size.
template <int I>
void* CountedNew(size_t size) {
  Count(true, "operator new");
  return reinterpret_cast<void* (*)(size_t)>(g_originals[I])(size);
}
// The second argument is either a nothrow reference or an alignment. A reference travels as a
// pointer and the alignment is an integer of the same width, so on the 64-bit Linux ABIs a void*
// carries either one through unchanged.
template <int I>
void* CountedNewWith(size_t size, void* extra) {
  Count(true, "operator new");
  return reinterpret_cast<void* (*)(size_t, void*)>(g_originals[I])(size, extra);
}
template <int I>
void* CountedAlignedNewNothrow(size_t size, size_t alignment, void* nothrow) {
  Count(true, "operator new");
  return reinterpret_cast<void* (*)(size_t, size_t, void*)>(g_originals[I])(size, alignment,
                                                                            nothrow);
}
// Fits any function that takes one pointer and returns int, which lets mutexes, read-write locks,
// spin locks and semaphores share it. A trylock counts even when it fails.
template <int I>
int CountedLock(void* lock) {
  Count(false, "a lock");
  return reinterpret_cast<int (*)(void*)>(g_originals[I])(lock);
}
// The C library takes the mutex again inside the wait without going through the module's slots, so
// one wait counts as one lock.
template <int I>
int CountedWait(void* condition, void* mutex) {
  Count(false, "pthread_cond_wait");
  return reinterpret_cast<int (*)(void*, void*)>(g_originals[I])(condition, mutex);
}

// The index picks both the wrapper's instance and its place in g_originals, so the two agree. It
// must be unique to a row, or two functions would share one original.
#define SE_HOOK(I, name, allocation, wrapper) \
  { name, allocation, reinterpret_cast<void*>(&wrapper<I>), &g_originals[I] }
// The names starting with _Zn are the mangled forms of operator new (nw) and operator new[] (na).
// The m stands for unsigned long, the type of size_t on 64-bit Linux.
const Hook kHooks[] = {
    SE_HOOK(0, "malloc", true, CountedMalloc),
    SE_HOOK(1, "calloc", true, CountedCalloc),
    SE_HOOK(2, "realloc", true, CountedRealloc),
    SE_HOOK(3, "posix_memalign", true, CountedPosixMemalign),
    SE_HOOK(4, "aligned_alloc", true, CountedAlignedAlloc),
    SE_HOOK(5, "memalign", true, CountedAlignedAlloc),
    SE_HOOK(6, "_Znwm", true, CountedNew),
    SE_HOOK(7, "_Znam", true, CountedNew),
    SE_HOOK(8, "_ZnwmRKSt9nothrow_t", true, CountedNewWith),
    SE_HOOK(9, "_ZnamRKSt9nothrow_t", true, CountedNewWith),
    SE_HOOK(10, "_ZnwmSt11align_val_t", true, CountedNewWith),
    SE_HOOK(11, "_ZnamSt11align_val_t", true, CountedNewWith),
    SE_HOOK(12, "_ZnwmSt11align_val_tRKSt9nothrow_t", true, CountedAlignedNewNothrow),
    SE_HOOK(13, "_ZnamSt11align_val_tRKSt9nothrow_t", true, CountedAlignedNewNothrow),
    SE_HOOK(14, "pthread_mutex_lock", false, CountedLock),
    SE_HOOK(15, "pthread_mutex_trylock", false, CountedLock),
    SE_HOOK(16, "pthread_rwlock_rdlock", false, CountedLock),
    SE_HOOK(17, "pthread_rwlock_wrlock", false, CountedLock),
    SE_HOOK(18, "pthread_spin_lock", false, CountedLock),
    SE_HOOK(19, "sem_wait", false, CountedLock),
    SE_HOOK(20, "pthread_cond_wait", false, CountedWait),
};
#undef SE_HOOK

// Carries the address into the dl_iterate_phdr callback and the matching object's headers and load
// address back out.
struct Search {
  uintptr_t address = 0;
  const ElfW(Phdr) * headers = nullptr;
  int header_count = 0;
  ElfW(Addr) base = 0;
};

// The loaded object one of whose segments holds the address.
int FindLibrary(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    // Testing address >= start first keeps the subtraction from wrapping around.
    if (segment.p_type == PT_LOAD && search->address >= start &&
        search->address - start < segment.p_memsz) {
      search->headers = info->dlpi_phdr;
      search->header_count = info->dlpi_phnum;
      search->base = info->dlpi_addr;
      // A non-zero return ends the walk and becomes the result of dl_iterate_phdr, so a 0 there
      // means that no object matched.
      return 1;
    }
  }
  return 0;
}

bool Patch(void** slot, void* value) {
  const long page = sysconf(_SC_PAGESIZE);
  // mprotect needs a page-aligned start. With 4096-byte pages, a slot at 0x5018 gives 0x5000.
  auto start = reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(page - 1);
  // Writable for good: the slot may lie in the read-only-after-relocation part.
  if (mprotect(reinterpret_cast<void*>(start), static_cast<size_t>(page), PROT_READ | PROT_WRITE) !=
      0) {
    return false;
  }
  *slot = value;
  return true;
}

bool HookImports(const void* address, std::vector<std::string>* hooked, std::string* error) {
  Search search;
  search.address = reinterpret_cast<uintptr_t>(address);
  if (dl_iterate_phdr(&FindLibrary, &search) == 0) {
    *error = "the library is not loaded";
    return false;
  }
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < search.header_count; ++i) {
    if (search.headers[i].p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(search.base + search.headers[i].p_vaddr);
    }
  }
  if (dynamic == nullptr) {
    *error = "the library has no dynamic section";
    return false;
  }
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  // Slots for calls through the PLT are listed under DT_JMPREL, and the other relocations, such as
  // those for function addresses kept in data, under DT_RELA. An import may be in either, so both
  // are walked.
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    // The loader has made these addresses absolute already.
    const auto address = static_cast<uintptr_t>(d->d_un.d_ptr);
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(address);
        break;
      case DT_STRTAB:
        strings = reinterpret_cast<const char*>(address);
        break;
      case DT_JMPREL:
        tables[0] = reinterpret_cast<const ElfW(Rela)*>(address);
        break;
      case DT_PLTRELSZ:
        sizes[0] = d->d_un.d_val;
        break;
      case DT_RELA:
        tables[1] = reinterpret_cast<const ElfW(Rela)*>(address);
        break;
      case DT_RELASZ:
        sizes[1] = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || strings == nullptr) {
    *error = "the library has no dynamic symbols";
    return false;
  }
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    // The sizes are in bytes: with 24-byte entries, 240 bytes make 10 relocations.
    for (size_t r = 0; r < sizes[t] / sizeof(ElfW(Rela)); ++r) {
      const ElfW(Rela)& relocation = tables[t][r];
#if defined(__x86_64__) || defined(__aarch64__)
      const auto symbol = ELF64_R_SYM(relocation.r_info);
#else
      const auto symbol = ELF32_R_SYM(relocation.r_info);
#endif
      // Symbol 0 means that the relocation names no symbol, as with one that only adds the load
      // address.
      if (symbol == 0) continue;
      const char* name = strings + symbols[symbol].st_name;
      for (const Hook& hook : kHooks) {
        if (std::strcmp(name, hook.name) != 0) continue;
        auto** slot = reinterpret_cast<void**>(search.base + relocation.r_offset);
        // The slot was hooked before, so it is neither patched nor reported again.
        if (*slot == hook.wrapper) break;
        // The original is looked up by name and not read from the slot, which under lazy binding
        // may still hold the address of a resolver stub. Calling that stub would write the real
        // function into the slot and so undo the hook. The result is kept for further slots of the
        // same name.
        if (*hook.original == nullptr) {
          *hook.original = dlsym(RTLD_DEFAULT, name);
          if (*hook.original == nullptr) {
            *error = std::string("cannot find ") + name;
            return false;
          }
        }
        if (!Patch(slot, hook.wrapper)) {
          *error = std::string("cannot write the import slot of ") + name;
          return false;
        }
        hooked->emplace_back(name);
      }
    }
  }
  return true;
}

#endif

}  // namespace

// Calling this again for the same library is harmless to slots already hooked, and `hooked` then
// gets only the names of newly patched ones. A name appears once per slot, so it may repeat.
bool HookModuleImports(const void* address, std::vector<std::string>* hooked, std::string* error) {
  return HookImports(address, hooked, error);
}

// Scopes on one thread must not nest: an inner one would clear the outer one's counts, and its end
// would stop the counting for both.
CountingScope::CountingScope() {
  t_calls = RuntimeCalls{};
  t_counting = true;
}

CountingScope::~CountingScope() {
  t_counting = false;
}

// Pauses the counting so that nothing done for the copy can add to the numbers, then puts the flag
// back as it was. It can therefore be called several times within one scope, with the counts still
// adding up.
RuntimeCalls CountingScope::Calls() const {
  const bool was = t_counting;
  t_counting = false;
  RuntimeCalls copy = t_calls;
  t_counting = was;
  return copy;
}

}  // namespace se_validate
