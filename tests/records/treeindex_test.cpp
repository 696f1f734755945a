#include "records/treeindex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> levels(tTreeIndex path) {
    std::vector<int> out{path.index()};
    while (path.hasTree()) {
        path = path.treeIndex();
        out.push_back(path.index());
    }
    return out;
}

TEST(TreeIndex, NullPathAndPushTree) {
    tTreeIndex p;
    EXPECT_TRUE(p.isNull());
    EXPECT_FALSE(p.hasTree());
    p.pushTree(3);
    EXPECT_EQ(levels(p), (std::vector<int>{3}));
    EXPECT_FALSE(p.isNull());
    p.pushTree(5);
    EXPECT_EQ(levels(p), (std::vector<int>{3, 5}));
    p.pushTree(0);
    EXPECT_EQ(levels(p), (std::vector<int>{3, 5, 0}));
    EXPECT_EQ(p.depth(), 3);
}

TEST(TreeIndex, TreeIndexGoesOneLevelDown) {
    tTreeIndex one(3);
    EXPECT_TRUE(one.treeIndex().isNull());
    EXPECT_FALSE(one.treeIndex().hasTree());

    tTreeIndex five(5);
    tTreeIndex two(3, &five);
    EXPECT_EQ(levels(two.treeIndex()), (std::vector<int>{5}));
}

TEST(TreeIndex, NullChildStillCountsAsALevel) {
    tTreeIndex null;
    tTreeIndex p(2, &null);
    EXPECT_TRUE(p.hasTree());
    EXPECT_TRUE(p.treeIndex().isNull());
    EXPECT_EQ(levels(p), (std::vector<int>{2, -1}));
}

TEST(TreeIndex, CopiesAreIndependent) {
    auto orig = std::make_unique<tTreeIndex>(1);
    orig->pushTree(2);
    orig->pushTree(3);
    tTreeIndex copy(*orig);
    tTreeIndex assigned;
    assigned = *orig;
    orig->pushTree(4);
    EXPECT_NE(copy, *orig);
    orig.reset();
    EXPECT_EQ(levels(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(levels(assigned), (std::vector<int>{1, 2, 3}));
    assigned = assigned;  // self-assignment keeps the chain
    EXPECT_EQ(levels(assigned), (std::vector<int>{1, 2, 3}));
}

TEST(TreeIndex, ConstructorCopiesTheBelowChain) {
    tTreeIndex below(7);
    below.pushTree(8);
    tTreeIndex p(6, &below);
    below.pushTree(9);
    EXPECT_EQ(levels(p), (std::vector<int>{6, 7, 8}));
}

TEST(TreeIndex, DeepChainCopiesAndFreesWithoutRecursion) {
    tTreeIndex p(0);
    for (int i = 1; i < 30000; ++i) p.pushTree(i % 7);
    tTreeIndex q(p);
    EXPECT_EQ(q.depth(), 30000);
    EXPECT_EQ(q, p);
}

}  // namespace
