// The in-process hubs hand each encoded message to every box it goes to, and write later
// messages over the storage of those every box is done with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/local/local_hub.hpp"

namespace ludo::testing {
namespace {

using platform::local::PacketPool;

PacketPool::Bytes written(PacketPool& pool, const std::string& text) {
    std::string* out = nullptr;
    PacketPool::Bytes b = pool.make(out);
    EXPECT_TRUE(out->empty()) << "a packet starts empty, whatever it held before";
    *out += text;
    return b;
}

TEST(PacketPool, APacketIsWrittenOverOnlyOnceEveryShareIsGone) {
    PacketPool pool;
    PacketPool::Bytes first = written(pool, std::string(200, 'a'));
    std::vector<PacketPool::Bytes> boxes;
    boxes.push_back(first.share());
    boxes.push_back(first.share());
    first = PacketPool::Bytes();
    boxes.erase(boxes.begin());
    // One box still holds it: the next message gets a packet of its own.
    PacketPool::Bytes second = written(pool, "short");
    EXPECT_EQ(*boxes[0], std::string(200, 'a'));
    EXPECT_EQ(*second, "short");
    EXPECT_EQ(pool.packets(), 2u);

    boxes.clear();
    second = PacketPool::Bytes();
    // Both are free now: the pool writes over them instead of making more, and a shorter
    // message holds nothing of the longer one it was written over.
    for (const std::string& text : {std::string("6;0"), std::string(), std::string(150, 'z'), std::string("41;2")}) {
        PacketPool::Bytes b = written(pool, text);
        EXPECT_EQ(*b, text);
        EXPECT_EQ(b->size(), text.size());
    }
    EXPECT_EQ(pool.packets(), 2u);
}

TEST(PacketPool, AMovedShareIsOneShare) {
    PacketPool pool;
    PacketPool::Bytes a = written(pool, "one");
    PacketPool::Bytes b = std::move(a);
    EXPECT_FALSE(a);
    PacketPool::Bytes c = b.share();
    b = std::move(c);  // the share b held goes; the packet is still held once
    EXPECT_EQ(*b, "one");
    PacketPool::Bytes other = written(pool, "two");
    EXPECT_EQ(*b, "one") << "a held packet is never written over";
    EXPECT_EQ(pool.packets(), 2u);
    b = PacketPool::Bytes();
    PacketPool::Bytes again = written(pool, "three");
    EXPECT_EQ(pool.packets(), 2u) << "the packet came back once its last share went";
}

}  // namespace
}  // namespace ludo::testing
