/*
 * Checks the run-time class records behind CObject: one test goes from an object to its class and
 * bases, the other from a class name to a new object, both using three small classes registered
 * with macros of differing capability.
 */
#include <gtest/gtest.h>

#include "afx/CObject.h"

// Test classes live at namespace scope: registered classes are found by their plain names.
class Shape : public CObject {
    DECLARE_SERIAL(Shape)
public:
    int sides = 3;
};

class Square : public Shape {
    DECLARE_DYNCREATE(Square)
};

class Abstractish : public CObject {
    DECLARE_DYNAMIC(Abstractish)
};

IMPLEMENT_SERIAL(Shape, CObject, 7)
IMPLEMENT_DYNCREATE(Square, Shape)
IMPLEMENT_DYNAMIC(Abstractish, CObject)

TEST(CObject, RuntimeClassDescribesTheClassTree) {
    Square square;
    const CObject& asObject = square;
    EXPECT_STREQ("Square", asObject.GetRuntimeClass()->m_lpszClassName);
    EXPECT_TRUE(square.IsKindOf(RUNTIME_CLASS(Shape)));
    EXPECT_TRUE(square.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(Shape().IsKindOf(RUNTIME_CLASS(Square)));
    EXPECT_EQ(7u, RUNTIME_CLASS(Shape)->m_wSchema);
    EXPECT_TRUE(Shape().IsSerializable());
    // Being serializable is not inherited: Square derives from Shape, but its own DYNCREATE macros
    // leave it out.
    EXPECT_FALSE(square.IsSerializable());
}

TEST(CObject, RegisteredClassesAreFoundAndMadeByName) {
    const CRuntimeClass* found = CRuntimeClass::FromName("Shape");
    ASSERT_EQ(RUNTIME_CLASS(Shape), found);
    CObject* made = found->CreateObject();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(RUNTIME_CLASS(Shape), made->GetRuntimeClass());
    EXPECT_EQ(3, static_cast<Shape*>(made)->sides);
    // The caller owns what CreateObject returns; deleting through the CObject pointer relies on
    // its virtual destructor.
    delete made;

    EXPECT_EQ(nullptr, CRuntimeClass::FromName("NoSuchClass"));
    EXPECT_EQ(nullptr, CRuntimeClass::FromName(nullptr));
    ASSERT_EQ(RUNTIME_CLASS(Abstractish), CRuntimeClass::FromName("Abstractish"));
    EXPECT_EQ(nullptr, RUNTIME_CLASS(Abstractish)->CreateObject());  // not creatable by name
}
