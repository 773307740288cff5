#include "QuilloPAx/Main/util/AsyncContexts.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Window {
    Util::AsyncContext<Window> context{this};
};

TEST(AsyncContextsTest, AnIdFindsItsObjectOnlyWhileItLivesAndOnlyForItsGeneration) {
    const size_t before = Util::AsyncContexts::Count();
    std::optional<Window> window;
    window.emplace();
    const intptr_t first = window->context.Id();
    EXPECT_GT(first, 0);
    EXPECT_EQ(Util::AsyncContext<Window>::Find(first), &*window);

    // A newer generation of the same object: the old id is dropped, never handed out again.
    window->context.Renew();
    const intptr_t second = window->context.Id();
    EXPECT_GT(second, first);
    EXPECT_EQ(Util::AsyncContext<Window>::Find(first), nullptr);
    EXPECT_EQ(Util::AsyncContext<Window>::Find(second), &*window);

    window.reset();
    EXPECT_EQ(Util::AsyncContext<Window>::Find(second), nullptr);
    EXPECT_EQ(Util::AsyncContexts::Find(0), nullptr);
    EXPECT_EQ(Util::AsyncContexts::Count(), before);

    // An object made at the same address later gets a new id; the old one still finds nothing.
    window.emplace();
    EXPECT_NE(window->context.Id(), second);
    EXPECT_EQ(Util::AsyncContext<Window>::Find(second), nullptr);
}

}  // namespace
