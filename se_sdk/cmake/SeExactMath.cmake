include_guard(GLOBAL)

# The flags under which a module gives the same bits on every target: no
# fused multiply-add; SSE2 rather than x87 arithmetic on 32-bit x86; and sqrt
# without errno handling, one sqrtsd everywhere, so that a NaN never takes a
# detour through the C library, whose NaN may differ. Linked privately by
# every module's code, so that programs around it keep their own flags.
add_library(se_exact_math INTERFACE)
target_compile_options(se_exact_math INTERFACE -ffp-contract=off -fno-math-errno)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(se_exact_math INTERFACE -msse2 -mfpmath=sse)
endif()
