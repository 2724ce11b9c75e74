// The attribute that every library's export macro is made with (DllApi.h): export in the
// library's own build, import elsewhere, nothing for a plain link, as each library's macro
// promises its hosts. The expansions are compared as the preprocessor spells them, against the
// same spelling of the attribute itself (MinGW spells __declspec as an attribute).
#include <gtest/gtest.h>

#include <string>

#include "DllApi.h"
#include "FrozenApp.h"
#include "QuilletDefs.h"
#include "Remedian.h"
#include "TemporaDefs.h"
#include "VespenDefs.h"
#include "afx/AfxDefs.h"

namespace {

#define DLLAPI_TEST_TEXT(...) DLLAPI_TEST_TEXT_EXPANDED(__VA_ARGS__)
#define DLLAPI_TEST_TEXT_EXPANDED(...) #__VA_ARGS__

// Build macros as a compiler's -D and a header's #define leave them; DLLAPI_TEST_UNDEFINED and
// DLLAPI_TEST_PLAIN_UNDEFINED are never defined.
#define DLLAPI_TEST_ONE 1
#define DLLAPI_TEST_ZERO 0
#define DLLAPI_TEST_EMPTY
#define DLLAPI_TEST_OTHER_VALUE 2
#define DLLAPI_TEST_PLAIN 1

const std::string kExport = DLLAPI_TEST_TEXT(__declspec(dllexport));
const std::string kImport = DLLAPI_TEST_TEXT(__declspec(dllimport));
const std::string kNothing = "";

struct Case {
    const char* what;
    std::string expansion;
    const std::string& expected;
};

TEST(DllApiTest, ExportsInTheOwnBuildImportsElsewhereAndIsEmptyForAPlainLink) {
    const Case cases[] = {
        {"build macro not defined", DLLAPI_TEST_TEXT(MENDWELL_DLL_API(DLLAPI_TEST_UNDEFINED)),
         kImport},
        {"build macro defined to 1 (-DNAME)", DLLAPI_TEST_TEXT(MENDWELL_DLL_API(DLLAPI_TEST_ONE)),
         kExport},
        {"build macro defined empty", DLLAPI_TEST_TEXT(MENDWELL_DLL_API(DLLAPI_TEST_EMPTY)),
         kExport},
        {"build macro defined to 0", DLLAPI_TEST_TEXT(MENDWELL_DLL_API(DLLAPI_TEST_ZERO)),
         kExport},
        {"build macro defined to another value",
         DLLAPI_TEST_TEXT(MENDWELL_DLL_API(DLLAPI_TEST_OTHER_VALUE)), kImport},
        {"neither build nor plain link",
         DLLAPI_TEST_TEXT(
             MENDWELL_DLL_API_OR_PLAIN(DLLAPI_TEST_UNDEFINED, DLLAPI_TEST_PLAIN_UNDEFINED)),
         kImport},
        {"plain link only",
         DLLAPI_TEST_TEXT(MENDWELL_DLL_API_OR_PLAIN(DLLAPI_TEST_UNDEFINED, DLLAPI_TEST_PLAIN)),
         kNothing},
        {"plain link defined empty",
         DLLAPI_TEST_TEXT(MENDWELL_DLL_API_OR_PLAIN(DLLAPI_TEST_UNDEFINED, DLLAPI_TEST_EMPTY)),
         kNothing},
        {"own build only",
         DLLAPI_TEST_TEXT(MENDWELL_DLL_API_OR_PLAIN(DLLAPI_TEST_ONE, DLLAPI_TEST_PLAIN_UNDEFINED)),
         kExport},
        {"own build and plain link: the own build wins",
         DLLAPI_TEST_TEXT(MENDWELL_DLL_API_OR_PLAIN(DLLAPI_TEST_ONE, DLLAPI_TEST_PLAIN)), kExport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expansion, c.expected);
    }
}

// This program is none of the libraries and links none of them plainly, so every library's
// macro imports here, as it does in any host.
TEST(DllApiTest, EveryLibraryMacroImportsInAHost) {
    const Case cases[] = {
        {"AFX_API", DLLAPI_TEST_TEXT(AFX_API), kImport},
        {"QUILLET_API", DLLAPI_TEST_TEXT(QUILLET_API), kImport},
        {"TEMPORA_API", DLLAPI_TEST_TEXT(TEMPORA_API), kImport},
        {"GLACINE_API", DLLAPI_TEST_TEXT(GLACINE_API), kImport},
        {"VESPEN_API", DLLAPI_TEST_TEXT(VESPEN_API), kImport},
        {"REMEDIAN_API", DLLAPI_TEST_TEXT(REMEDIAN_API), kImport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expansion, c.expected);
    }
}

// The library macros test their build macros where they are used, as DllApi.h says.
#define QUILLET_BUILD 1
TEST(DllApiTest, QuilletMacroExportsOnceItsBuildMacroIsDefined) {
    EXPECT_EQ(std::string(DLLAPI_TEST_TEXT(QUILLET_API)), kExport);
}
#undef QUILLET_BUILD

}  // namespace
