# cmake -DPAGE=<the authors' page> -DSOURCE=<this folder> -DSE_SDK=<se_sdk folder>
#   -DBUILD_TREE=<the project's build tree> -DWORK=<scratch folder>
#   -DCXX=<compiler> -DLEVELHAWK=<the tool> -DSOX=<sox, or empty>
#   [-DLV2_VALIDATE=<lv2_validate> -DLV2APPLY=<lv2apply>]
#   [-DMINGW=ON [-DWINEPREFIX=<prefix>]] -P this file
#
# The authors' page's snippets, as an author copies them into an empty
# folder, built against se_sdk outside this tree: by add_subdirectory (this
# folder's CMakeLists.txt), and as the package installed from the build tree
# with the page's own CMakeLists.txt; with MINGW also for 32-bit Windows
# against that install, with the one configure line the page gives. Each
# build must give a Module.sep that exports main alone, compiled with the
# exactness flags although the project sets none. The page's harness test
# passes natively and, with WINEPREFIX, under Wine; it fails on the page's
# class with its routine named Process (said with override). The native
# HalfGain runs through levelhawk run with a Polarity update at a given
# sample; the class with its routine named Process and no override must
# fail to compile, naming it. The page's LV2 bundle, built from the package
# with the LV2 headers alone, validates and runs in lv2apply to the bit.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/extract_snippets.cmake)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed:\n${out}")
  endif()
endfunction()

function(check_elf_module path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "no ${path}")
  endif()
  execute_process(COMMAND nm -D --defined-only ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  if(NOT status EQUAL 0 OR NOT names STREQUAL "main")
    message(FATAL_ERROR "${path} exports '${names}', not main alone")
  endif()
endfunction()

# main alone at ordinal 1 of an export directory named Module.sep, and no
# imports beyond the system's KERNEL32.dll and msvcrt.dll.
function(check_pe_module path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "no ${path}")
  endif()
  execute_process(COMMAND i686-w64-mingw32-objdump -p ${path} OUTPUT_VARIABLE dump
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${path}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  list(SORT imports)
  if(NOT imports STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
    message(FATAL_ERROR "${path} imports ${imports}")
  endif()
  # The name table's rows: a tab, "[ n]" and the name (the address table's
  # rows go on with "+base", relocations start with "reloc").
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^+\n][^\n]*" names "${dump}")
  string(STRIP "${names}" names)
  if(NOT names STREQUAL "[   0] main" OR NOT dump MATCHES "Ordinal Base[ \t]+1\n"
      OR NOT dump MATCHES "Name [ \t0-9a-f]+ Module\\.sep\n")
    message(FATAL_ERROR "${path} does not export main alone at ordinal 1 as Module.sep: ${names}")
  endif()
endfunction()

# The compile command of HalfGain.cpp holds every flag of "${ARGN}".
function(check_flags tree)
  file(READ ${tree}/compile_commands.json commands)
  string(REGEX MATCH "\"command\": \"[^\"]*HalfGain\\.cpp[^\"]*\"" command "${commands}")
  if(NOT command)
    message(FATAL_ERROR "no compile command for HalfGain.cpp in ${tree}")
  endif()
  foreach(flag ${ARGN})
    string(FIND "${command}" " ${flag} " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "HalfGain.cpp compiled without ${flag}: ${command}")
    endif()
  endforeach()
endfunction()

# The float words of a WAV file's data chunk, as integers (read here, not
# converted by another program, so that every bit is the file's).
function(read_wav_words path out)
  file(READ ${path} hex HEX)
  string(FIND "${hex}" "64617461" at)  # "data"
  if(at EQUAL -1)
    message(FATAL_ERROR "${path} has no data chunk")
  endif()
  math(EXPR start "${at} + 16")
  string(SUBSTRING "${hex}" ${start} -1 hex)
  string(REGEX MATCHALL "........" quads "${hex}")
  set(words "")
  foreach(quad ${quads})
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" big "${quad}")
    math(EXPR word "0x${big}")
    list(APPEND words ${word})
  endforeach()
  set(${out} ${words} PARENT_SCOPE)
endfunction()

# HalfGain through levelhawk run, Polarity inverted from sample 300 on:
# Out is In / 2 before it, -In / 2 from it, to the bit (a halving takes one
# off the exponent; the sign flips).
function(check_run module)
  set(folder ${WORK}/run)
  file(MAKE_DIRECTORY ${folder})
  run(${SOX} -n -r 48000 -c 1 -e floating-point -b 32 ${folder}/in.wav synth 1000s sine 440 vol 0.5)
  run(${LEVELHAWK} run --module ${module} --block 128 --set 300:Polarity=inverted
    ${folder}/in.wav ${folder}/out.wav)
  read_wav_words(${folder}/in.wav in)
  read_wav_words(${folder}/out.wav out)
  list(LENGTH in count)
  list(LENGTH out out_count)
  if(NOT count EQUAL 1000 OR NOT out_count EQUAL 1000)
    message(FATAL_ERROR "levelhawk run gave ${out_count} samples for ${count}")
  endif()
  foreach(i RANGE 999)
    list(GET in ${i} x)
    list(GET out ${i} y)
    if(x EQUAL 0)
      set(expected 0)
    else()
      math(EXPR expected "${x} - 0x800000")
    endif()
    if(i GREATER_EQUAL 300)
      math(EXPR expected "${expected} ^ 0x80000000")
    endif()
    if(NOT y EQUAL expected)
      message(FATAL_ERROR "sample ${i}: Out has the bits ${y}, not ${expected} (In: ${x})")
    endif()
  endforeach()
endfunction()

set(exact_flags -ffp-contract=off -Werror=suggest-override)
set(page ${WORK}/page)
se_extract_snippets(PAGE ${PAGE} INTO ${page})
foreach(file CMakeLists.txt HalfGain.cpp HalfGainTest.cpp lv2.rules)
  if(NOT file IN_LIST SE_SNIPPET_FILES)
    message(FATAL_ERROR "the page gives no ${file} (it gives ${SE_SNIPPET_FILES})")
  endif()
endforeach()

# By add_subdirectory, the page's class with this folder's project.
file(MAKE_DIRECTORY ${WORK}/subdirectory-source)
file(COPY ${SOURCE}/CMakeLists.txt ${page}/HalfGain.cpp DESTINATION ${WORK}/subdirectory-source)
# (this folder's project builds the module alone: the harness is the package's)
run(${CMAKE_COMMAND} -S ${WORK}/subdirectory-source -B ${WORK}/by-subdirectory
  -DCMAKE_CXX_COMPILER=${CXX} -DSE_SDK_SOURCE_DIR=${SE_SDK} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run(${CMAKE_COMMAND} --build ${WORK}/by-subdirectory)
check_elf_module(${WORK}/by-subdirectory/half_gain/Module.sep)
check_flags(${WORK}/by-subdirectory ${exact_flags})

set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_TREE} --component sdk --prefix ${prefix})
foreach(file include/se_sdk/se_module_entry.h include/se_sdk/se_pin_table.h
    share/se_sdk/src/SEModule_base.cpp share/se_sdk/src/se_assert_report.cpp
    share/se_sdk/src/dll_main.cpp lib/cmake/se_sdk/se_sdkConfig.cmake
    lib/cmake/se_sdk/SeAddModule.cmake lib/cmake/se_sdk/mingw-i686.cmake
    lib/cmake/se_sdk/SeSdkHarness.cmake include/se_sdk/harness/se_module_test.h
    lib/cmake/se_sdk/SeSdkLv2.cmake lib/cmake/se_sdk/SeAddLv2Bundle.cmake
    share/se_sdk/lv2/generic_plugin.cpp)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the sdk component does not install ${file}")
  endif()
endforeach()

# The page's project as it stands, against the package.
run(${CMAKE_COMMAND} -S ${page} -B ${WORK}/by-package -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run(${CMAKE_COMMAND} --build ${WORK}/by-package)
check_elf_module(${WORK}/by-package/half_gain/Module.sep)
check_flags(${WORK}/by-package ${exact_flags})
if(SOX)
  check_run(${WORK}/by-package/half_gain/Module.sep)
endif()
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/by-package --output-on-failure)

# The page's bundle: valid, and Out = In / 2 in lv2apply (or -In / 2 with
# Polarity at inverted), to the bit.
set(bundle ${WORK}/by-package/lv2-modules/half_gain.lv2)
if(LV2_VALIDATE AND LV2APPLY AND SOX)
  file(GLOB ttl ${bundle}/*.ttl)
  run(${LV2_VALIDATE} ${ttl})
  set(folder ${WORK}/lv2)
  file(MAKE_DIRECTORY ${folder})
  run(${SOX} -n -r 48000 -c 1 -e floating-point -b 32 ${folder}/in.wav synth 1000s sine 440 vol 0.5)
  read_wav_words(${folder}/in.wav in)
  foreach(polarity 0 1)
    run(${CMAKE_COMMAND} -E env LV2_PATH=${WORK}/by-package/lv2-modules
      ${LV2APPLY} -i ${folder}/in.wav -o ${folder}/out${polarity}.wav -c polarity ${polarity}
      urn:me:half-gain)
    read_wav_words(${folder}/out${polarity}.wav out)
    foreach(i RANGE 999)
      list(GET in ${i} x)
      list(GET out ${i} y)
      set(expected 0)
      if(NOT x EQUAL 0)
        math(EXPR expected "${x} - 0x800000")
      endif()
      math(EXPR expected "${expected} ^ (${polarity} << 31)")  # -0.5 x 0 is -0
      if(NOT y EQUAL expected)
        message(FATAL_ERROR "lv2apply, Polarity ${polarity}, sample ${i}: ${y}, not ${expected}")
      endif()
    endforeach()
  endforeach()
elseif(NOT EXISTS ${bundle}/half_gain.ttl)
  message(FATAL_ERROR "the page's project made no LV2 bundle")
endif()

# The page's test catches the trap when it compiles: Process with override.
set(overriding ${WORK}/overriding-source)
file(COPY ${page}/ DESTINATION ${overriding})
file(READ ${overriding}/HalfGain.cpp text)
string(REPLACE "void ProcessSamples(int32_t offset, int32_t frames) {"
  "void Process(int32_t offset, int32_t frames) override {" text "${text}")
string(REPLACE "ProcessSamples" "Process" text "${text}")
file(WRITE ${overriding}/HalfGain.cpp "${text}")
run(${CMAKE_COMMAND} -S ${overriding} -B ${WORK}/overriding -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK}/overriding)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/overriding --output-on-failure
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "events still queued at Close")
  message(FATAL_ERROR "the page's test passes a HalfGain whose routine is named Process:\n${out}")
endif()

# The trap: the routine named Process, without override.
set(faulty ${WORK}/faulty-source)
file(COPY ${page}/ DESTINATION ${faulty})
file(READ ${faulty}/HalfGain.cpp text)
string(REPLACE "ProcessSamples" "Process" text "${text}")
file(WRITE ${faulty}/HalfGain.cpp "${text}")
run(${CMAKE_COMMAND} -S ${faulty} -B ${WORK}/faulty -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/faulty RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "HalfGain with a routine named Process compiled")
endif()
if(NOT out MATCHES "HalfGain::Process\\(int32_t, int32_t\\)[^ ]* can be marked override")
  message(FATAL_ERROR "the error does not name Process:\n${out}")
endif()

if(MINGW)
  # The one line: the installed toolchain finds the package beside it.
  # GoogleTest for Windows is built from Debian's sources, here and for an
  # author alike.
  run(${CMAKE_COMMAND} -S ${page} -B ${WORK}/windows
    -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/se_sdk/mingw-i686.cmake
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  run(${CMAKE_COMMAND} --build ${WORK}/windows)
  check_pe_module(${WORK}/windows/half_gain/Module.sep)
  check_flags(${WORK}/windows ${exact_flags} -msse2 -mfpmath=sse)
  if(WINEPREFIX)
    # The page's harness test, a Windows program, under Wine.
    run(${CMAKE_COMMAND} -DSE_WINEPREFIX=${WINEPREFIX} ${WORK}/windows)
    run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/windows --output-on-failure)
  endif()
endif()
