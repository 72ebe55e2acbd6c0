/*
 * Tests ProcessTree on Linux. parentFromStat reads the parent id from /proc stat text, and
 * contains tells whether a process id is the root or one of its descendants. The second test forks
 * a child, and the child forks a grandchild. Both block reading a pipe, so the tree stays alive
 * while the checks run.
 */
#include "capture/ProcessTree.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST (ProcessTree, ParentIsReadFromStatTextWhateverTheName)
{
    // The name sits in parentheses and may hold blanks and ')' itself, so the parent is the number
    // after the state field that follows the last ')'. Missing or non-numeric fields give nullopt.
    const std::pair<const char*, std::optional<int>> cases[] {
        { "1234 (bash) S 1000 1234 1234 0 -1", 1000 },
        { "77 (Web Content) R 76 77 0", 76 },
        { "88 (a) b (c)) S 5 88 88", 5 },           // parentheses and blanks inside the name
        { "99 (x) Z 0 99", 0 },
        { "garbage", std::nullopt },
        { "12 (name) S", std::nullopt },
        { "12 (name) S -", std::nullopt },
    };

    for (const auto& [text, parent] : cases)
        EXPECT_EQ (ProcessTree::parentFromStat (text), parent) << text;
}

TEST (ProcessTree, HoldsTheRootAndItsDescendantsOnly)
{
    const auto self = static_cast<int> (getpid());
    const auto parent = static_cast<int> (getppid());

    // Both forked processes block reading this pipe until the test writes one byte for each of
    // them.
    int ready[2];
    ASSERT_EQ (pipe (ready), 0);
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // A grandchild of this test, so the walk has two links to follow.
        if (fork() == 0)
        {
            char c = 0;
            [[maybe_unused]] auto r = read (ready[0], &c, 1);
            _exit (0);
        }

        char c = 0;
        [[maybe_unused]] auto r = read (ready[0], &c, 1);
        _exit (0);
    }

    // The grandchild's id is found through the child's children list.
    int grandchild = 0;

    // Right after fork the grandchild may not be listed yet, so the loop polls up to 2000 times, 1
    // ms apart.
    for (int attempt = 0; attempt < 2000 && grandchild == 0; ++attempt)
    {
        // The children file lists child ids separated by spaces. getIntValue takes the first, and
        // an empty file gives 0.
        const auto children = juce::File ("/proc/" + juce::String (child) + "/task/" + juce::String (child) + "/children").loadFileAsString().trim();
        grandchild = children.getIntValue();

        if (grandchild == 0)
            usleep (1000);
    }

    EXPECT_GT (grandchild, 0);
    EXPECT_TRUE (ProcessTree::contains (self, self));
    EXPECT_TRUE (ProcessTree::contains (self, child));
    EXPECT_TRUE (ProcessTree::contains (self, grandchild));
    EXPECT_TRUE (ProcessTree::contains (child, grandchild));
    // The test's own parent is an ancestor of the grandchild as well.
    EXPECT_TRUE (ProcessTree::contains (parent, grandchild));
    EXPECT_FALSE (ProcessTree::contains (child, self));
    EXPECT_FALSE (ProcessTree::contains (grandchild, child));
    EXPECT_FALSE (ProcessTree::contains (self, parent));
    // Id 0 and an id with no process are never part of any tree.
    EXPECT_FALSE (ProcessTree::contains (self, 0));
    EXPECT_FALSE (ProcessTree::contains (0, self));
    EXPECT_FALSE (ProcessTree::contains (self, 999999999));

    // Writes two bytes so that both blocked readers return and exit. Only the direct child is
    // waited for.
    [[maybe_unused]] auto w = write (ready[1], "xx", 2);
    close (ready[0]);
    close (ready[1]);
    waitpid (child, nullptr, 0);
}
