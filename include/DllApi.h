#pragma once

// The import and export attribute of a DLL's classes and functions, made the same way for every
// library of the product. A library's own header names its macro once:
//
//     #define VESPEN_API MENDWELL_DLL_API(VESPEN_BUILD)
//
// and the macro gives
//   - __declspec(dllexport) where the library's build macro (VESPEN_BUILD) is defined, that is
//     in the library's own sources;
//   - __declspec(dllimport) everywhere else.
//
//     #define QUILLET_API MENDWELL_DLL_API_OR_PLAIN(QUILLET_BUILD, QUILLET_PLAIN_LINK)
//
// adds a third case: nothing at all where the second macro is defined and the first is not
// (the declarations are then called as ordinary functions). Where both are defined, the
// library's own build wins.
//
// "Defined" means defined as a compiler's -DNAME defines it (to 1), or to 0, or as empty; a
// build macro defined to any other value counts as not defined. The test is made where the
// library's macro is used, so a build macro must be defined before the first declaration that
// uses it, as a command-line definition always is.
#define MENDWELL_DLL_API(build) MENDWELL_DLL_API_OR_PLAIN(build, MENDWELL_DLL_API_NEVER_DEFINED)
#define MENDWELL_DLL_API_OR_PLAIN(build, plain) \
    MENDWELL_DLL_API_PICK(MENDWELL_DLL_API_IS_SET(build), MENDWELL_DLL_API_IS_SET(plain))

// The machinery. MENDWELL_DLL_API_IS_SET(x) is 1 when x, once expanded, is 1, 0 or nothing
// (its name pasted to the probe prefix names one of the probes below, which expand to two
// tokens and so move the 1 into the second place), and 0 when x is still a bare name, that is
// not defined as a macro.
#define MENDWELL_DLL_API_SECOND(first, second, ...) second
#define MENDWELL_DLL_API_CHECK(...) MENDWELL_DLL_API_SECOND(__VA_ARGS__, 0, ~)
#define MENDWELL_DLL_API_PROBE_ ~, 1
#define MENDWELL_DLL_API_PROBE_0 ~, 1
#define MENDWELL_DLL_API_PROBE_1 ~, 1
#define MENDWELL_DLL_API_IS_SET(x) MENDWELL_DLL_API_IS_SET_EXPANDED(x)
#define MENDWELL_DLL_API_IS_SET_EXPANDED(x) MENDWELL_DLL_API_CHECK(MENDWELL_DLL_API_PROBE_##x)

#define MENDWELL_DLL_API_PICK(build, plain) MENDWELL_DLL_API_PICK_EXPANDED(build, plain)
#define MENDWELL_DLL_API_PICK_EXPANDED(build, plain) MENDWELL_DLL_API_CHOICE_##build##plain
#define MENDWELL_DLL_API_CHOICE_11 __declspec(dllexport)
#define MENDWELL_DLL_API_CHOICE_10 __declspec(dllexport)
#define MENDWELL_DLL_API_CHOICE_01
#define MENDWELL_DLL_API_CHOICE_00 __declspec(dllimport)
