/*
 * Checks the handle rules of global memory blocks and the lookup of resources registered at run
 * time. Moveable blocks go through allocate, lock, unlock, resize and free, with the lock count
 * deciding whether a resize may succeed; fixed blocks use their address as the handle and skip the
 * count. The resource test registers bytes under a type and name, then finds, loads and reads
 * them. Error codes are read straight after the call that sets them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <qwin32.h>
#include <windows.h>

TEST(GlobalMemory, MoveableBlocksCountLocksAndKeepTheirHandleWhenTheyGrow) {
    HGLOBAL block = GlobalAlloc(GHND, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);  // GMEM_ZEROINIT
    std::memcpy(bytes, "abcd", 4);
    // The second lock raises the count to 2 and gives the same address.
    EXPECT_EQ(GlobalLock(block), bytes);
    // Locked and asked not to move: growing fails and the bytes stay.
    EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_ZEROINIT), nullptr);
    // TRUE means a lock remains: the count goes from 2 to 1. The next unlock reaches 0 and answers
    // FALSE with NO_ERROR, so only the error code separates it from the failing third one.
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

    // The handle survives the growth but the address may not, so the block has to be locked again
    // before its bytes are read.
    EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    EXPECT_EQ(GlobalSize(block), 4096u);
    bytes = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    EXPECT_EQ(bytes[4095], 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, StaleAndForeignHandlesFailAndHandlesAreNotReused) {
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(first), nullptr);
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
    // If the freed handle were given out again, the stale calls below would reach the second
    // block.
    EXPECT_NE(second, first);
    EXPECT_EQ(GlobalLock(first), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(first), 0u);
    EXPECT_EQ(GlobalFree(first), first);  // a double free is refused, not done
    int local = 0;
    EXPECT_EQ(GlobalFree(&local), static_cast<HGLOBAL>(&local));
    EXPECT_EQ(GlobalFree(second), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirAddress) {
    HGLOBAL block = GlobalAlloc(GPTR, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_FALSE(GlobalUnlock(block));  // fixed blocks hold no lock count
    EXPECT_EQ(GlobalReAlloc(block, 8, 0), block);  // shrinking stays in place
    EXPECT_EQ(GlobalSize(block), 8u);
    EXPECT_EQ(GlobalReAlloc(block, 64, 0), nullptr);
    // A fixed block's handle is its address, so moving it may change the handle; from here on only
    // moved may be used.
    HGLOBAL moved = GlobalReAlloc(block, 64, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalSize(moved), 64u);
    EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(ModuleResources, RegisteredBytesAreFoundByIdNameAndModule) {
    const HMODULE program = GetModuleHandleW(nullptr);
    // RegisterResource takes the type before the name, while FindResourceW takes the name first. A
    // null module stands for the program itself, so either form finds both entries.
    qwin32::RegisterResource(nullptr, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(213), {1, 2, 3});
    qwin32::RegisterResource(program, L"png", L"Logo", {9, 8});

    HRSRC byId = FindResourceW(program, MAKEINTRESOURCEW(213), MAKEINTRESOURCEW(10));
    ASSERT_NE(byId, nullptr);
    // A string of # and decimal digits names the same resource as the integer id.
    EXPECT_EQ(FindResourceW(nullptr, L"#213", L"#10"), byId);
    EXPECT_EQ(SizeofResource(program, byId), 3u);
    auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(program, byId)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[2], 3);

    // Names and types match without regard to case: Logo and png were registered.
    HRSRC byName = FindResourceW(nullptr, L"LOGO", L"PNG");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, byName), 2u);

    EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(214), MAKEINTRESOURCEW(10)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    int notOurs = 0;
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&notOurs), MAKEINTRESOURCEW(213), MAKEINTRESOURCEW(10)), nullptr);
    EXPECT_EQ(LoadResource(program, reinterpret_cast<HRSRC>(&notOurs)), nullptr);
    EXPECT_EQ(SizeofResource(program, reinterpret_cast<HRSRC>(&notOurs)), 0u);

    // Registering again replaces the bytes for later lookups; earlier ones stay readable.
    qwin32::RegisterResource(nullptr, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(213), {7});
    HRSRC again = FindResourceW(nullptr, MAKEINTRESOURCEW(213), MAKEINTRESOURCEW(10));
    EXPECT_EQ(SizeofResource(nullptr, again), 1u);
    // bytes still points at the first registration's data, 1, 2, 3, which the replacement must not
    // free or overwrite.
    EXPECT_EQ(bytes[2], 3);
}
