#include "platform/window/handle_table.h"

#include <gtest/gtest.h>

#include "platform/window/gdi.h"
#include "platform/window/window.h"

namespace {

class Thing : public nvr::HandleObject {
public:
    nvr::HandleKind kind() const override { return nvr::HandleKind::Pen; }
};

TEST(HandleTable, UnknownAndRemovedIdsResolveToNothing) {
    auto& table = nvr::HandleTable::instance();
    const HANDLE32 id = table.add(std::make_shared<Thing>());
    EXPECT_NE(id, 0u);
    EXPECT_NE(table.find(id), nullptr);
    EXPECT_EQ(table.get<Thing>(id + 1000000), nullptr);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_TRUE(table.remove(id));
    EXPECT_FALSE(table.remove(id));
    EXPECT_EQ(table.find(id), nullptr);
    // A new object never gets the id of a removed one.
    EXPECT_NE(table.add(std::make_shared<Thing>()), id);
}

TEST(HandleTable, ObjectOutlivesRemovalWhileInUse) {
    auto& table = nvr::HandleTable::instance();
    const HANDLE32 id = table.add(std::make_shared<Thing>());
    auto held = table.find(id);
    table.remove(id);
    EXPECT_EQ(held.use_count(), 1);  // still valid for the holder
}

// Every call given an unknown id (or an id of the wrong kind) fails and changes nothing.
TEST(HandleTable, CallsWithUnknownHandlesFailWithoutEffect) {
    const HANDLE32 bogus[] = {1, 0x7FFFFFFF, 0xDEADBEEF};
    HDC good = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(0, 4, 4);
    ASSERT_NE(SelectObject(good, bitmap), 0u);
    RECT all{0, 0, 4, 4};
    FillRect(good, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (HANDLE32 id : bogus) {
        RECT r{1, 2, 3, 4};
        EXPECT_FALSE(GetWindowRect(id, &r));
        EXPECT_EQ(r.left, 1);
        EXPECT_FALSE(PostMessage(id, WM_USER, 0, 0));
        EXPECT_EQ(SendMessage(id, WM_USER, 0, 0), 0);
        EXPECT_FALSE(DestroyWindow(id));
        EXPECT_FALSE(IsWindow(id));
        EXPECT_FALSE(InvalidateRect(id, nullptr, TRUE));
        EXPECT_EQ(SetTimer(id, 1, 10, nullptr), 0u);
        EXPECT_FALSE(BitBlt(good, 0, 0, 4, 4, id, 0, 0, SRCCOPY));
        EXPECT_FALSE(BitBlt(id, 0, 0, 4, 4, good, 0, 0, SRCCOPY));
        EXPECT_FALSE(FillRect(good, &all, id));
        EXPECT_FALSE(FillRect(id, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
        EXPECT_EQ(SelectObject(good, id), 0u);
        EXPECT_EQ(SelectObject(id, bitmap), 0u);
        EXPECT_FALSE(DeleteDC(id));
        EXPECT_FALSE(DeleteObject(id));
        EXPECT_EQ(GetPixel(id, 0, 0), CLR_INVALID);
    }
    // Handles of the wrong kind: a bitmap is not a DC, a DC is not a window or a brush.
    EXPECT_FALSE(FillRect(bitmap, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_FALSE(FillRect(good, &all, good));
    EXPECT_FALSE(PostMessage(good, WM_USER, 0, 0));
    EXPECT_EQ(GetPixel(good, 2, 2), RGB(255, 255, 255));
    DeleteDC(good);
    DeleteObject(bitmap);
}

}  // namespace
