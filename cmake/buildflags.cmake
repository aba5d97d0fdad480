# SPDX-License-Identifier: MIT
# The compile and link flags of the project's own targets, as interface
# targets that each target links PRIVATE, so that a target that is not the
# project's code (totemplaylist, which uses GLib) takes only what it asks
# for:
#   csvplaylist::warnings    -Wall -Wextra
#   csvplaylist::sanitizers  the sanitizers and the fuzzer's instrumentation
#                            that the options below turn on (none by default)
#   csvplaylist::flags       both: what every target of the project links

add_library(csvplaylist_warnings INTERFACE)
add_library(csvplaylist::warnings ALIAS csvplaylist_warnings)
target_compile_options(csvplaylist_warnings INTERFACE -Wall -Wextra)

# Coverage-guided fuzz targets (tests/fuzz): clang's libFuzzer, always with
# AddressSanitizer and UndefinedBehaviorSanitizer. Every target is
# instrumented; only the fuzz targets link libFuzzer's driver.
option(CSVPLAYLIST_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
# AddressSanitizer and UndefinedBehaviorSanitizer, halting on the first
# report.
option(CSVPLAYLIST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer, for the code that runs on several threads; it cannot be
# combined with AddressSanitizer.
option(CSVPLAYLIST_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

add_library(csvplaylist_sanitizers INTERFACE)
add_library(csvplaylist::sanitizers ALIAS csvplaylist_sanitizers)
if(CSVPLAYLIST_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "CSVPLAYLIST_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    target_compile_options(csvplaylist_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(CSVPLAYLIST_SANITIZE OR CSVPLAYLIST_FUZZ)
    set(address_sanitizer -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(csvplaylist_sanitizers INTERFACE ${address_sanitizer})
    target_link_options(csvplaylist_sanitizers INTERFACE ${address_sanitizer})
endif()
if(CSVPLAYLIST_SANITIZE_THREAD)
    if(CSVPLAYLIST_SANITIZE OR CSVPLAYLIST_FUZZ)
        message(FATAL_ERROR "CSVPLAYLIST_SANITIZE_THREAD cannot be combined with CSVPLAYLIST_SANITIZE or CSVPLAYLIST_FUZZ")
    endif()
    target_compile_options(csvplaylist_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(csvplaylist_sanitizers INTERFACE -fsanitize=thread)
endif()

add_library(csvplaylist_flags INTERFACE)
add_library(csvplaylist::flags ALIAS csvplaylist_flags)
target_link_libraries(csvplaylist_flags INTERFACE csvplaylist::warnings csvplaylist::sanitizers)
# Whether any sanitizer is on, for the tests that skip what a sanitized
# process cannot do.
if(CSVPLAYLIST_SANITIZE OR CSVPLAYLIST_SANITIZE_THREAD OR CSVPLAYLIST_FUZZ)
    set(CSVPLAYLIST_SANITIZED ON)
else()
    set(CSVPLAYLIST_SANITIZED OFF)
endif()

# csvplaylist_check_flags(folder): fails the configure, naming it, when a
# target that compiles code in the folder or below it links neither
# csvplaylist::flags nor csvplaylist::warnings, which it would then build
# without warnings and outside the sanitizer builds.
function(csvplaylist_check_flags folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            get_target_property(libraries ${target} LINK_LIBRARIES)
            if(NOT "csvplaylist::flags" IN_LIST libraries AND NOT "csvplaylist::warnings" IN_LIST libraries)
                message(FATAL_ERROR "${target} (${folder}) links neither csvplaylist::flags nor csvplaylist::warnings")
            endif()
        endif()
    endforeach()
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder ${folders})
        csvplaylist_check_flags(${subfolder})
    endforeach()
endfunction()
